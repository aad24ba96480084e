#pragma once

#include "playback/ListenerHold.h"
#include "playback/MediaFoundationSession.h"
#include "playback/MediaPlayer.h"
#include "playback/SilentClock.h"
#include "playback/TrackStart.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include <windows.h>

#include <mfidl.h>
#include <wrl/client.h>

// The media player over Media Foundation's media session, for Windows.
//
// Each file gets a session of its own, set up when the file is loaded and shut
// down when it is let go, so nothing of one file reaches the next. The session's
// events come on Media Foundation's threads and reach the UI thread as queued
// calls; everything else happens on the thread that made the player.
//
// When no audio renderer can be made, the file is still opened (its length is
// read and it is checked that it holds sound) and time runs on a clock of the
// player's own, so the album goes on without sound; the listener is told once.
class MediaFoundationPlayer : public MediaPlayer
{
    Q_OBJECT

public:
    struct Options
    {
        // Plays through the system's default audio device. Without it the player
        // only keeps time, and says nothing about it.
        bool audioDevice = true;
    };

    // Two constructors rather than `Options options = {}`: a default argument
    // inside this class can't use Options' member initialisers yet.
    explicit MediaFoundationPlayer(QObject *parent = nullptr);
    MediaFoundationPlayer(QObject *parent, Options options);
    ~MediaFoundationPlayer() override;

    // Starts Media Foundation for this thread and looks for an audio device.
    // False, with the reason in *error, when Media Foundation can't be used; the
    // player then stays silent and every call is harmless.
    bool start(QString *error);

    void SetFileName(const QString &name) override;
    double GetCurrentPosition() const override;
    void Play() override;
    void Stop() override;
    // True while the listener has paused or stopped playback with the player's
    // own controls, until the program sets a file or calls Play/Stop.
    bool IsHeldByListener() const override;
    bool IsStarting() const override;

    double duration() const override { return m_duration; }
    Playback playback() const override { return m_playback; }
    void listenerPlay() override;
    void listenerPause() override;
    void listenerStop() override;
    void seek(double seconds) override;
    void setVolume(int percent) override;

    // True while playback goes on without sound, on the player's own clock.
    bool isSilent() const { return m_silent; }

private:
    void sessionEvent(SessionEvents::Event event, HRESULT status);
    void sessionFailed(HRESULT status);

    void loadFile();
    void release();
    void resume();
    void startSession(double seconds);
    void playSilently(double seconds, bool paused);
    void fallBack(const QString &told, double seconds, bool paused);
    bool restoreSound();
    bool rendererAvailable(QString *why) const;
    void scheduleSilentEnd();
    void fileEnded();
    void updatePlaying();
    void fail(const QString &what);

    Options m_options;
    bool m_comInitialised = false;
    bool m_mediaFoundationStarted = false;
    bool m_ready = false;
    bool m_failed = false;
    Microsoft::WRL::ComPtr<IMFSourceResolver> m_resolver;

    // Without an audio device: files play on m_clock alone.
    bool m_silent = false;
    bool m_audioUnavailableSent = false;

    QString m_fileName;
    bool m_fileActive = false; // a file is loaded, playing or paused
    // The loaded file, while it plays through the audio device; null while silent.
    std::unique_ptr<MediaFoundationSession> m_file;
    SilentClock m_clock;
    QTimer m_silentEnd;
    double m_duration = -1;
    bool m_wantPaused = false; // the listener paused
    // Starts asked of the session that it has not yet answered: until it has,
    // its clock still tells the time from before.
    int m_startsPending = 0;
    // The position while the session's clock is not to be read: paused, starting
    // or moving somewhere; -1 before the file first plays.
    double m_restingAt = -1;
    // Sent somewhere while paused: playback goes on from there.
    double m_resumeFrom = -1;
    double m_level = 1.0; // linear, for the session's volume

    Playback m_playback = Playback::Stopped;
    mutable ListenerHold m_hold;
    mutable TrackStart m_start;
};
