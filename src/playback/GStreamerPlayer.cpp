#include "playback/GStreamerPlayer.h"

#include "playback/BoundedCall.h"
#include "playback/DecodeChain.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPlayer, "quillfen.player", QtInfoMsg)

// The descriptor the pipeline reads the loaded file through, closed when the last
// holder lets go: the player, or the thread that stops a pipeline left to it.
struct GStreamerPlayer::OpenFile
{
    explicit OpenFile(int descriptor)
        : fd(descriptor)
    {
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() { ::close(fd); }

    // Lets go of the file at once, while a pipeline that can't be stopped yet
    // may still read: the descriptor stays, but leads to nothing from here on.
    void letGo() const
    {
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing < 0)
            return;
        ::dup3(nothing, fd, O_CLOEXEC);
        ::close(nothing);
    }

    const int fd;
};

QStringList GStreamerPlayer::DefaultOutputs()
{
    // The sound servers first: through them the listener's own device and volume apply.
    return { QStringLiteral("pulsesink"), QStringLiteral("pipewiresink"),
             QStringLiteral("alsasink") };
}

GStreamerPlayer::GStreamerPlayer(QObject *parent)
    : GStreamerPlayer(parent, Options())
{
}

GStreamerPlayer::GStreamerPlayer(QObject *parent, Options options)
    : MediaPlayer(parent)
    , m_options(std::move(options))
{
}

GStreamerPlayer::~GStreamerPlayer()
{
    dropPipeline();
}

bool GStreamerPlayer::InitialiseEngine(QString *error)
{
    if (gst_is_initialized())
        return true;
    GError *failure = nullptr;
    // No argument parsing: the program's command line is its own.
    if (gst_init_check(nullptr, nullptr, &failure))
        return true;
    if (error)
        *error = QStringLiteral("GStreamer could not be initialised: %1")
                     .arg(QString::fromUtf8(failure ? failure->message : "unknown error"));
    g_clear_error(&failure);
    return false;
}

bool GStreamerPlayer::start(QString *error)
{
    if (m_pipeline)
        return true;
    if (!InitialiseEngine(error))
        return false;
    QStringList tried;
    if (!build(m_options.audioOutputs, &tried, error))
        return false;
    if (m_output.isFake() && !tried.isEmpty()) {
        m_fellBack = true;
        m_audioUnavailableSent = true;
        const QString detail = QStringLiteral("No audio device could be opened (tried %1); "
                                              "playback goes on without sound.")
                                   .arg(tried.join(QStringLiteral(", ")));
        QMetaObject::invokeMethod(
            this, [this, detail] { emit audioUnavailable(detail); }, Qt::QueuedConnection);
    }
    return true;
}

// The pipeline with the first of `outputs` that opens, or the fake output, at READY.
bool GStreamerPlayer::build(const QStringList &outputs, QStringList *tried, QString *error)
{
    GstElement *pipeline = gst_pipeline_new("TheQuillfen");
    DecodeChain chain;
    if (!chain.make(pipeline, error)) {
        gst_object_unref(pipeline);
        return false;
    }
    m_pipeline = pipeline;
    m_source = chain.source();
    m_parser = chain.parser();
    m_volume = chain.volume();
    g_object_set(m_volume, "volume", m_level, nullptr);
    // A pipeline that never got going goes the way any other does: the output
    // was brought to READY when it was probed, and must be back at NULL first.
    auto abandon = [this, error](const QString &reason) {
        dropPipeline();
        if (error)
            *error = reason;
        return false;
    };

    if (!m_output.open(m_pipeline, outputs, tried)
        && !m_output.useFake(m_pipeline, m_options.untimedNullOutput))
        return abandon(QStringLiteral("the GStreamer element \"fakesink\" is missing"));
    if (!chain.link(m_output.element()))
        return abandon(QStringLiteral("the GStreamer pipeline could not be linked"));

    // What leaves the chain for the output is what will be heard.
    GstPad *toOutput = gst_element_get_static_pad(m_volume, "src");
    m_clock.watch(toOutput);
    gst_object_unref(toOutput);
    m_bus.attach(m_pipeline);
    // Ready: the output stays open from here on, so a track change only swaps files.
    if (gst_element_set_state(m_pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        return abandon(QStringLiteral("the GStreamer pipeline would not get ready"));
    if (!m_output.isFake())
        m_watch.watch(m_output.element(), m_output.serverCheck());
    return true;
}

// Runs `work` on the pipeline. Through a real output it may wait on a sound
// server, so it runs on a thread of its own for a bounded time: false when the
// server did not answer in time, and the pipeline is then left to that thread.
bool GStreamerPlayer::onPipeline(const std::function<int(GstElement *)> &work, int *result,
                                 int patienceMs)
{
    if (m_output.isFake()) {
        const int answer = work(m_pipeline);
        if (result)
            *result = answer;
        return true;
    }
    auto answer = std::make_shared<std::atomic<int>>(0);
    GstElement *pipeline = m_pipeline;
    std::shared_ptr<OpenFile> file = m_file;
    const bool answered
        = BoundedCall::Run([pipeline, work, answer] { answer->store(work(pipeline)); },
                           [pipeline, file] {
                               gst_element_set_state(pipeline, GST_STATE_NULL);
                               gst_object_unref(pipeline);
                           },
                           patienceMs < 0 ? BoundedCall::LimitMs : patienceMs);
    if (answered) {
        if (result)
            *result = answer->load();
        return true;
    }
    letGoOfPipeline();
    return false;
}

// Drops every reference into the pipeline, its parser included, and its output.
void GStreamerPlayer::forgetPipeline()
{
    m_pipeline = nullptr;
    m_source = nullptr;
    m_parser = nullptr;
    m_volume = nullptr;
    m_output = AudioOutput();
}

// Hands the pipeline over without waiting for it: the file is let go now, its
// messages are dropped, and whoever took it stops and frees it.
void GStreamerPlayer::letGoOfPipeline()
{
    m_watch.stop();
    if (m_file)
        m_file->letGo();
    m_file.reset();
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    m_bus.detach();
    m_bus.nextGeneration();
    forgetPipeline();
    m_fileActive = false;
    m_prerolled = false;
    m_running = false;
    m_wantPaused = false;
    m_pendingSeek = -1;
}

// Stops and frees the pipeline, or leaves it to a thread when its output does
// not answer.
void GStreamerPlayer::dropPipeline(int patienceMs)
{
    if (!m_pipeline)
        return;
    if (!onPipeline(
            [](GstElement *pipeline) {
                return int(gst_element_set_state(pipeline, GST_STATE_NULL));
            },
            nullptr, patienceMs))
        return;
    GstElement *stopped = m_pipeline;
    letGoOfPipeline();
    gst_object_unref(stopped);
}

// The output failed or stopped answering: a new pipeline with the fake output
// takes over, empty, and the listener is told once. False when even that fails.
bool GStreamerPlayer::playSilently(const QString &told)
{
    dropPipeline();
    QString error;
    if (!build({}, nullptr, &error)) {
        fail(QStringLiteral("%1 No replacement could be set up: %2").arg(told, error));
        return false;
    }
    m_fellBack = true;
    if (!m_audioUnavailableSent) {
        m_audioUnavailableSent = true;
        emit audioUnavailable(told);
    }
    return true;
}

// Loads the file again and goes on from `position`, as the listener left it.
void GStreamerPlayer::reloadAt(double position, bool paused)
{
    if (!QFileInfo(m_fileName).isFile())
        return;
    loadFile();
    if (position > 0)
        seek(position);
    if (paused && m_fileActive) {
        m_wantPaused = true;
        requestState(GST_STATE_PAUSED);
        updatePlaying();
    }
}

// After a fall-back the listener's own outputs are tried again, with the
// pipeline at READY and no file in it.
void GStreamerPlayer::restoreOutput()
{
    if (!m_fellBack || !m_pipeline)
        return;
    if (!m_output.replaceFake(m_pipeline, m_volume, m_options.audioOutputs)) {
        if (!m_output.isFake())
            playSilently(QStringLiteral("The audio output %1 could not be set up; playback "
                                        "goes on without sound.")
                             .arg(AudioOutput::Title(m_output.name())));
        return;
    }
    m_fellBack = false;
    m_audioUnavailableSent = false;
    m_watch.watch(m_output.element(), m_output.serverCheck());
    emit audioRestored(QStringLiteral("Sound is back: playing through %1.")
                           .arg(AudioOutput::Title(m_output.name())));
}

void GStreamerPlayer::handleMessage(GstMessage *message)
{
    if (m_failed || !m_fileActive)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        GstState old = GST_STATE_NULL;
        GstState now = GST_STATE_NULL;
        gst_message_parse_state_changed(message, &old, &now, nullptr);
        if (now == GST_STATE_PAUSED && !m_prerolled) {
            m_prerolled = true;
            queryPosition();
            refreshDuration();
            applyPendingSeek();
        } else if (now == GST_STATE_PLAYING && !m_wantPaused) {
            queryPosition();
            m_running = true;
            // When sound starts; start-up benchmarks enable quillfen.player.debug to see it.
            qCDebug(lcPlayer, "playing %s at %.3f s", qUtf8Printable(m_fileName), m_clock.base());
        } else if (now == GST_STATE_PAUSED && old == GST_STATE_PLAYING) {
            m_running = false;
            queryPosition();
        }
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        // A seek has settled, or the file has prerolled.
        if (m_prerolled)
            queryPosition();
        refreshDuration();
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        refreshDuration();
        break;
    case GST_MESSAGE_EOS:
        // Read to its end without a length found: nothing in it could be played.
        if (m_clock.duration() <= 0)
            qCWarning(lcPlayer, "could not play %s: no sound found in it",
                      qUtf8Printable(m_fileName));
        fileEnded();
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = QString::fromUtf8(error ? error->message : "unknown error");
        g_clear_error(&error);
        if (m_output.element() && !m_output.isFake()
            && gst_object_has_as_ancestor(GST_MESSAGE_SRC(message),
                                          GST_OBJECT(m_output.element()))) {
            outputFailed(reason);
            break;
        }
        // A file that can't be played is the listener's to replace, not a reason to stop.
        qCWarning(lcPlayer, "could not play %s: %s", qUtf8Printable(m_fileName),
                  qUtf8Printable(reason));
        fileEnded();
        break;
    }
    default:
        break;
    }
}

void GStreamerPlayer::SetFileName(const QString &name)
{
    m_hold.end();
    const QFileInfo info(name);
    // Kept absolute: a later Play() reloads this very file wherever the current
    // directory has gone.
    m_fileName = name.isEmpty() ? QString() : info.absoluteFilePath();
    if (info.isFile())
        loadFile();
    else
        release();
}

void GStreamerPlayer::loadFile()
{
    release();
    if (!m_pipeline || m_failed)
        return;
    if (m_fellBack)
        restoreOutput();
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that can't be read is the listener's to replace, not a reason to stop.
        qCWarning(lcPlayer, "could not open %s: %s", qUtf8Printable(m_fileName),
                  std::strerror(errno));
        return;
    }
    m_file = std::make_shared<OpenFile>(fd);
    g_object_set(m_source, "fd", fd, nullptr);
    m_fileActive = true;
    m_wantPaused = false;
    m_start.begin();
    if (!requestState(GST_STATE_PLAYING)) {
        reloadAt(0, false);
        return;
    }
    updatePlaying();
}

void GStreamerPlayer::release()
{
    // Synchronous: when this returns the file is closed, so it can be replaced.
    // The reader stops at READY; an output that does not answer is left behind
    // with the file let go all the same.
    if (m_pipeline)
        requestState(GST_STATE_READY);
    m_file.reset();
    // What the engine reported up to here belongs to what was released.
    m_bus.nextGeneration();
    m_fileActive = false;
    m_prerolled = false;
    m_running = false;
    m_wantPaused = false;
    m_pendingSeek = -1;
    m_clock.reset();
    m_start.end();
    if (m_clock.forgetDuration())
        emit durationChanged(-1);
    updatePlaying();
}

void GStreamerPlayer::fileEnded()
{
    release();
}

// False when the output did not answer in time: playback then goes on through a
// new pipeline with nothing loaded, and the caller loads the file again.
bool GStreamerPlayer::requestState(int state)
{
    const QString output = AudioOutput::Title(m_output.name());
    int result = GST_STATE_CHANGE_SUCCESS;
    if (!onPipeline(
            [state](GstElement *pipeline) {
                return int(gst_element_set_state(pipeline, GstState(state)));
            },
            &result)) {
        playSilently(QStringLiteral("The sound server (%1) stopped answering; playback goes "
                                    "on without sound.")
                         .arg(output));
        return false;
    }
    if (result == GST_STATE_CHANGE_FAILURE)
        qCDebug(lcPlayer, "state change to %s failed; its error message follows",
                gst_element_state_get_name(GstState(state)));
    return true;
}

double GStreamerPlayer::GetCurrentPosition() const
{
    if (!m_fileActive || !m_prerolled || m_clock.base() < 0)
        return -1;
    const double position = m_running ? m_clock.running(m_pipeline) : m_clock.base();
    m_hold.see(position);
    m_start.see(position);
    return position;
}

void GStreamerPlayer::queryPosition() const
{
    m_clock.query(m_pipeline, m_prerolled);
}

void GStreamerPlayer::refreshDuration()
{
    if (m_clock.queryDuration(m_pipeline, m_parser))
        emit durationChanged(m_clock.duration());
}

void GStreamerPlayer::Play()
{
    m_hold.end();
    resume();
}

void GStreamerPlayer::resume()
{
    if (!m_pipeline || m_failed)
        return;
    if (!m_fileActive) {
        if (QFileInfo(m_fileName).isFile())
            loadFile();
        return;
    }
    if (!m_wantPaused)
        return;
    const double restingAt = m_prerolled ? m_clock.base() : 0;
    if (m_fellBack && m_output.prepareReal(m_options.audioOutputs)) {
        // A real output goes in only with the file let go: reloaded where it rests.
        release();
        reloadAt(restingAt, false);
        return;
    }
    m_wantPaused = false;
    m_clock.forgetReported();
    if (!requestState(GST_STATE_PLAYING)) {
        reloadAt(restingAt, false);
        return;
    }
    updatePlaying();
}

void GStreamerPlayer::Stop()
{
    m_hold.end();
    release();
}

bool GStreamerPlayer::IsHeldByListener() const
{
    if (m_hold.isEnding())
        GetCurrentPosition(); // lets go of the hold once the position moves
    return m_hold.isHeld();
}

bool GStreamerPlayer::IsStarting() const
{
    if (!m_fileActive || m_wantPaused || m_failed)
        return false;
    GetCurrentPosition(); // the wait ends once the position moves
    return m_start.isWaiting();
}

void GStreamerPlayer::updatePlaying()
{
    const Playback playback = !m_fileActive ? Playback::Stopped
        : m_wantPaused                      ? Playback::Paused
                                            : Playback::Playing;
    if (playback == m_playback)
        return;
    m_playback = playback;
    emit playbackChanged();
}

void GStreamerPlayer::listenerPlay()
{
    if (m_hold.isHeld()) {
        const double restingAt = GetCurrentPosition();
        m_hold.endOnceMovedFrom(restingAt);
    }
    resume();
}

void GStreamerPlayer::listenerPause()
{
    if (!m_pipeline || m_failed || !m_fileActive || m_wantPaused)
        return;
    m_hold.hold();
    m_wantPaused = true;
    if (m_prerolled) {
        // Rests where the listener heard it, not where the clock would carry it.
        queryPosition();
    }
    m_running = false;
    const double restingAt = m_prerolled ? m_clock.base() : 0;
    if (!requestState(GST_STATE_PAUSED)) {
        reloadAt(restingAt, true);
        return;
    }
    updatePlaying();
}

void GStreamerPlayer::listenerStop()
{
    m_hold.hold();
    release();
}

void GStreamerPlayer::seek(double target)
{
    if (!m_pipeline || m_failed || !m_fileActive)
        return;
    target = std::max(0.0, target);
    if (m_prerolled) {
        // Worked on a copy: a seek through an output that does not answer is
        // left to another thread, which must not reach this player's clock.
        auto clock = std::make_shared<PlaybackClock>(m_clock);
        const bool paused = m_wantPaused;
        const QString output = AudioOutput::Title(m_output.name());
        if (!onPipeline([clock, target](GstElement *pipeline) {
                clock->seek(pipeline, target);
                return 0;
            })) {
            if (playSilently(QStringLiteral("The sound server (%1) stopped answering; "
                                            "playback goes on without sound.")
                                 .arg(output)))
                reloadAt(target, paused);
            return;
        }
        m_clock = *clock;
    } else {
        m_pendingSeek = target;
    }
    emit seeked(target);
}

void GStreamerPlayer::applyPendingSeek()
{
    if (m_pendingSeek < 0)
        return;
    const double target = m_pendingSeek;
    m_pendingSeek = -1;
    seek(target);
}

void GStreamerPlayer::setVolume(int percent)
{
    if (!m_volume)
        return;
    // The slider's middle should sound about half as loud, not barely quieter.
    const double level = double(std::clamp(percent, 0, 100)) / 100.0;
    m_level = level * level * level;
    g_object_set(m_volume, "volume", m_level, nullptr);
}

void GStreamerPlayer::outputFailed(const QString &reason)
{
    // The device went away under the player: time goes on without sound, from
    // where the listener was.
    const double resumeAt = GetCurrentPosition();
    const bool paused = m_wantPaused;
    qCDebug(lcPlayer, "the audio output %s failed: %s", qUtf8Printable(m_output.name()),
            qUtf8Printable(reason));
    const QString told = QStringLiteral("The audio device stopped working (%1: %2); "
                                        "playback goes on without sound.")
                             .arg(AudioOutput::Title(m_output.name()), reason);
    if (playSilently(told))
        reloadAt(resumeAt, paused);
}

// The output took no sound for a while during playback, and said nothing: a
// server gone or hung. Left behind without waiting; time goes on silently.
void GStreamerPlayer::outputLost()
{
    if (m_failed || !m_pipeline || m_output.isFake())
        return;
    const double resumeAt = GetCurrentPosition();
    const bool paused = m_wantPaused;
    const QString told = QStringLiteral("The sound server (%1) stopped taking sound; playback "
                                        "goes on without sound.")
                             .arg(AudioOutput::Title(m_output.name()));
    dropPipeline(0);
    if (playSilently(told))
        reloadAt(resumeAt, paused);
}

void GStreamerPlayer::fail(const QString &what)
{
    if (m_failed)
        return;
    release();
    m_failed = true;
    QMetaObject::invokeMethod(
        this, [this, what] { emit engineFailed(what); }, Qt::QueuedConnection);
}
