#pragma once

#include "playback/MediaPlayer.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

struct mpv_event;
struct mpv_event_property;
struct mpv_handle;
class PlayerControls;

// The media player over libmpv: audio only, no configuration of the user's,
// and its own small set of controls for the listener.
//
// Everything the engine reports arrives as events, drained on the UI thread, so
// GetCurrentPosition() is a plain read of the latest reported position.
class MpvPlayer : public QWidget, public MediaPlayer
{
    Q_OBJECT

public:
    struct Options
    {
        // Outputs tried in order; the trailing null output keeps timing going without a device.
        QString audioOutputs = QStringLiteral("pipewire,pulse,alsa,jack,null");
        // The null output decodes as fast as it can instead of in real time (soak runs).
        bool untimedNullOutput = false;
    };

    // Two constructors rather than `Options options = {}`: a default argument
    // inside this class can't use Options' member initialisers yet.
    explicit MpvPlayer(QWidget *parent = nullptr);
    MpvPlayer(QWidget *parent, Options options);
    ~MpvPlayer() override;

    // Creates and initialises the engine. False, with the reason in *error, when
    // it won't start; the player then stays silent and every call is harmless.
    bool start(QString *error);

    void SetFileName(const QString &name) override;
    double GetCurrentPosition() const override;
    void Play() override;
    void Stop() override;
    // True while the listener has paused or stopped playback with this
    // component's own controls, until the program sets a file or calls Play/Stop.
    bool IsHeldByListener() const override;

    // Length of the loaded file in seconds; -1 while none is known.
    double duration() const;
    // Moves playback of the loaded file to `seconds` from its start.
    void seek(double seconds);

    // The audio output in use; empty while none is open.
    QString currentAudioOutput() const;

    enum class Playback { Stopped, Paused, Playing };
    Playback playback() const { return m_playback; }
    // The listener's own play, pause and stop, as this player's controls do
    // them, for requests from outside the window (media keys, desktop panels).
    void listenerPlay();
    void listenerPause();
    void listenerStop();

    QSize sizeHint() const override;

signals:
    // Emitted once when no real audio device could be opened and playback goes
    // on through the null output.
    void audioUnavailable(const QString &detail);
    // The engine failed at run time in a way the listener can't fix.
    void engineFailed(const QString &what);
    void playbackChanged();
    void durationChanged(double seconds);
    // A seek to `seconds` was asked of the engine.
    void seeked(double seconds);

private:
    static void wakeup(void *context);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handlePropertyChange(std::uint64_t id, const mpv_event_property &property);
    void handleCommandReply(const mpv_event &event);

    void loadFile();
    void resume();
    void stopEngine();
    void setPosition(double seconds);
    void updatePlaying();
    bool check(int result, const char *what);
    void fail(const QString &what);

    void holdForListener();
    void endListenerHold();

    void controls_playRequested();
    void controls_pauseRequested();
    void controls_stopRequested();
    void controls_seekRequested(double seconds);
    void controls_volumeRequested(int volume);

    Options m_options;
    mpv_handle *m_mpv = nullptr;
    PlayerControls *m_controls = nullptr;
    std::atomic_bool m_wakeupPending = false;
    bool m_draining = false;
    bool m_failed = false;

    QString m_fileName;
    // Playlist entries: the one this player last asked for (0 while none is
    // asked for, -1 until the engine's reply names it), and the one the engine
    // has announced as started. A position report counts only when the two
    // agree: the engine reads every observed property afresh after announcing a
    // start, so a report of the previous file can never pass for the new one.
    std::uint64_t m_loadRequest = 0;
    std::int64_t m_requestedEntry = 0;
    std::int64_t m_playingEntry = 0;
    bool m_fileActive = false;

    double m_position = -1;
    double m_duration = -1;
    bool m_paused = false;
    Playback m_playback = Playback::Stopped;
    bool m_heldByListener = false;
    // The listener pressed play; the hold lasts until the position leaves m_heldAt.
    bool m_releaseHoldPending = false;
    double m_heldAt = -1;
    QString m_audioOutput;
    bool m_audioUnavailableSent = false;
};
