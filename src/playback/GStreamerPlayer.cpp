#include "playback/GStreamerPlayer.h"

#include "playback/DecodeChain.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <gst/gst.h>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcPlayer, "quillfen.player", QtInfoMsg)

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
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    m_bus.detach();
    gst_object_unref(m_pipeline);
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
    // Nothing of a pipeline that never got going stays in reach: the output was
    // brought to READY when it was probed, and must be back at NULL before it goes.
    auto abandon = [this, error](const QString &reason) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        m_bus.detach();
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
        m_source = nullptr;
        m_parser = nullptr;
        m_volume = nullptr;
        m_output = AudioOutput();
        if (error)
            *error = reason;
        return false;
    };

    QStringList tried;
    if (!m_output.open(m_pipeline, m_options.audioOutputs, &tried)) {
        if (!m_output.useFake(m_pipeline, m_options.untimedNullOutput))
            return abandon(QStringLiteral("the GStreamer element \"fakesink\" is missing"));
        if (!tried.isEmpty()) {
            m_audioUnavailableSent = true;
            const QString detail = QStringLiteral("No audio device could be opened (tried %1); "
                                                  "playback goes on without sound.")
                                       .arg(tried.join(QStringLiteral(", ")));
            QMetaObject::invokeMethod(
                this, [this, detail] { emit audioUnavailable(detail); }, Qt::QueuedConnection);
        }
    }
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
    return true;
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
    g_object_set(m_source, "location", QFile::encodeName(m_fileName).constData(), nullptr);
    m_fileActive = true;
    m_wantPaused = false;
    requestState(GST_STATE_PLAYING);
    updatePlaying();
}

void GStreamerPlayer::release()
{
    // Synchronous: when this returns the file is closed, so it can be replaced.
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_READY);
    // What the engine reported up to here belongs to what was released.
    m_bus.nextGeneration();
    m_fileActive = false;
    m_prerolled = false;
    m_running = false;
    m_wantPaused = false;
    m_pendingSeek = -1;
    m_clock.reset();
    if (m_clock.forgetDuration())
        emit durationChanged(-1);
    updatePlaying();
}

void GStreamerPlayer::fileEnded()
{
    release();
}

void GStreamerPlayer::requestState(int state)
{
    if (gst_element_set_state(m_pipeline, GstState(state)) == GST_STATE_CHANGE_FAILURE)
        qCDebug(lcPlayer, "state change to %s failed; its error message follows",
                gst_element_state_get_name(GstState(state)));
}

double GStreamerPlayer::GetCurrentPosition() const
{
    if (!m_fileActive || !m_prerolled || m_clock.base() < 0)
        return -1;
    const double position = m_running ? m_clock.running(m_pipeline) : m_clock.base();
    m_hold.see(position);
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
    m_wantPaused = false;
    m_clock.forgetReported();
    requestState(GST_STATE_PLAYING);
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
    requestState(GST_STATE_PAUSED);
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
        m_clock.seek(m_pipeline, target);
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
    g_object_set(m_volume, "volume", level * level * level, nullptr);
}

void GStreamerPlayer::outputFailed(const QString &reason)
{
    // The device went away under the player: time goes on without sound, from
    // where the listener was.
    const double resumeAt = GetCurrentPosition();
    const bool paused = m_wantPaused;
    qCDebug(lcPlayer, "the audio output %s failed: %s", qUtf8Printable(m_output.name()),
            qUtf8Printable(reason));
    const QString lost = AudioOutput::Title(m_output.name());
    release();
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    if (!m_output.replaceWithFake(m_pipeline, m_volume, m_options.untimedNullOutput)
        || gst_element_set_state(m_pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        fail(QStringLiteral("The audio output failed (%1) and no replacement could be set up.")
                 .arg(reason));
        return;
    }
    if (!m_audioUnavailableSent) {
        m_audioUnavailableSent = true;
        emit audioUnavailable(QStringLiteral("The audio device stopped working (%1: %2); "
                                             "playback goes on without sound.")
                                  .arg(lost, reason));
    }
    if (!QFileInfo(m_fileName).isFile())
        return;
    loadFile();
    if (resumeAt > 0)
        seek(resumeAt);
    if (paused) {
        m_wantPaused = true;
        requestState(GST_STATE_PAUSED);
        updatePlaying();
    }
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
