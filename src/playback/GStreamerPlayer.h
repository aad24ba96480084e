#pragma once

#include "playback/AudioOutput.h"
#include "playback/BusRelay.h"
#include "playback/ListenerHold.h"
#include "playback/MediaPlayer.h"
#include "playback/OutputWatch.h"
#include "playback/PlaybackClock.h"
#include "playback/TrackStart.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// The media player over a GStreamer pipeline made for MP3 files:
// file, parser, decoder, conversion, volume and an audio output.
//
// The engine's messages reach the UI thread as queued calls, so nothing of the
// engine wakes the UI thread on its own. The position is queried a few times a
// second and carried forward by the monotonic clock in between: a query through
// a sound server is far dearer than the 10 ms display tick that reads it.
//
// Nothing here waits on a sound server without a bound: a state change or seek
// through a real output runs on a thread of its own, and an output that does not
// answer in time is left to that thread while a new pipeline plays on silently.
class GStreamerPlayer : public MediaPlayer
{
    Q_OBJECT

public:
    struct Options
    {
        // GStreamer audio outputs tried in order; when none opens, playback goes on
        // through a fake output that keeps time, and the listener is told once.
        QStringList audioOutputs = DefaultOutputs();
        // The fake output decodes as fast as it can instead of in real time (soak runs).
        bool untimedNullOutput = false;
        // How long a loaded file may rest unheard before its resting position
        // counts as an ending again.
        int startPatienceMs = TrackStart::DefaultPatienceMs;
    };
    static QStringList DefaultOutputs();

    // Two constructors rather than `Options options = {}`: a default argument
    // inside this class can't use Options' member initialisers yet.
    explicit GStreamerPlayer(QObject *parent = nullptr);
    GStreamerPlayer(QObject *parent, Options options);
    ~GStreamerPlayer() override;

    // Initialises GStreamer for this process; safe to call again.
    static bool InitialiseEngine(QString *error);

    // Builds the pipeline and opens an audio output. False, with the reason in
    // *error, when it can't; the player then stays silent and every call is harmless.
    bool start(QString *error);

    void SetFileName(const QString &name) override;
    double GetCurrentPosition() const override;
    void Play() override;
    void Stop() override;
    // True while the listener has paused or stopped playback with the player's
    // own controls, until the program sets a file or calls Play/Stop.
    bool IsHeldByListener() const override;
    bool IsStarting() const override;

    double duration() const override { return m_clock.duration(); }
    void seek(double seconds) override;
    void setVolume(int percent) override;

    // The GStreamer element that plays the sound ("pulsesink", "fakesink", ...);
    // empty before start().
    QString currentAudioOutput() const { return m_output.name(); }

    Playback playback() const override { return m_playback; }
    void listenerPlay() override;
    void listenerPause() override;
    void listenerStop() override;

private:
    void handleMessage(GstMessage *message);

    struct OpenFile;

    bool build(const QStringList &outputs, QStringList *tried, QString *error);
    bool onPipeline(const std::function<int(GstElement *)> &work, int *result = nullptr,
                    int patienceMs = -1);
    void letGoOfPipeline();
    void forgetPipeline();
    void dropPipeline(int patienceMs = -1);
    bool playSilently(const QString &told);
    void reloadAt(double position, bool paused);
    void restoreOutput();

    void loadFile();
    void release();
    void resume();
    bool requestState(int state);
    void applyPendingSeek();
    void updatePlaying();
    void fileEnded();
    void outputFailed(const QString &reason);
    void outputLost();
    void fail(const QString &what);

    void queryPosition() const;
    void refreshDuration();

    Options m_options;
    GstElement *m_pipeline = nullptr;
    GstElement *m_source = nullptr;
    GstElement *m_parser = nullptr;
    GstElement *m_volume = nullptr;
    AudioOutput m_output;
    BusRelay m_bus { this, [this](GstMessage *message) { handleMessage(message); } };
    OutputWatch m_watch { this, [this] { outputLost(); } };
    bool m_failed = false;
    bool m_audioUnavailableSent = false;
    // Playing through the fake output because the real ones failed: they are tried again.
    bool m_fellBack = false;
    double m_level = 1.0; // the volume element's, kept for a pipeline built anew
    // The loaded file, opened by the player; the pipeline reads it until released.
    std::shared_ptr<OpenFile> m_file;

    QString m_fileName;
    bool m_fileActive = false; // a file is loaded, playing or paused
    bool m_prerolled = false; // the loaded file has reached PAUSED at least once
    bool m_running = false; // the pipeline has reported PLAYING for the loaded file
    bool m_wantPaused = false; // the listener paused
    double m_pendingSeek = -1; // asked for before the file was prerolled

    mutable PlaybackClock m_clock;
    Playback m_playback = Playback::Stopped;
    mutable ListenerHold m_hold;
    mutable TrackStart m_start { m_options.startPatienceMs };
};
