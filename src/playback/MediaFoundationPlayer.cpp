#include "playback/MediaFoundationPlayer.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <mfapi.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMediaFoundation, "quillfen.player", QtInfoMsg)

using Microsoft::WRL::ComPtr;

MediaFoundationPlayer::MediaFoundationPlayer(QObject *parent)
    : MediaFoundationPlayer(parent, Options())
{
}

MediaFoundationPlayer::MediaFoundationPlayer(QObject *parent, Options options)
    : MediaPlayer(parent)
    , m_options(options)
{
    m_silentEnd.setSingleShot(true);
    m_silentEnd.setTimerType(Qt::PreciseTimer);
    connect(&m_silentEnd, &QTimer::timeout, this, &MediaFoundationPlayer::fileEnded);
}

MediaFoundationPlayer::~MediaFoundationPlayer()
{
    // Nothing is told on the way out: whoever listened may be gone already.
    m_file.reset();
    m_resolver.Reset();
    if (m_mediaFoundationStarted)
        MFShutdown();
    if (m_comInitialised)
        CoUninitialize();
}

bool MediaFoundationPlayer::start(QString *error)
{
    if (m_ready)
        return true;
    if (!m_mediaFoundationStarted) {
        // The same apartment Qt's own windows use; a thread already in the
        // multithreaded one serves as well (Media Foundation's objects are
        // free-threaded).
        if (!m_comInitialised)
            m_comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        // Local files only: no network sources.
        const HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
        if (FAILED(hr)) {
            if (error)
                *error = QStringLiteral("Media Foundation could not be started: %1")
                             .arg(MediaFoundationSession::Describe(hr));
            return false;
        }
        m_mediaFoundationStarted = true;
    }
    const HRESULT hr = MFCreateSourceResolver(&m_resolver);
    if (FAILED(hr)) {
        if (error)
            *error = QStringLiteral("Media Foundation could not open files: %1")
                         .arg(MediaFoundationSession::Describe(hr));
        return false;
    }
    m_ready = true;
    if (!m_options.audioDevice) {
        m_silent = true;
        return true;
    }
    QString why;
    if (!rendererAvailable(&why)) {
        m_silent = true;
        m_audioUnavailableSent = true;
        const QString detail = QStringLiteral("No audio device could be opened (%1); "
                                              "playback goes on without sound.")
                                   .arg(why);
        QMetaObject::invokeMethod(
            this, [this, detail] { emit audioUnavailable(detail); }, Qt::QueuedConnection);
    }
    return true;
}

// Whether an audio renderer can be made for the default device right now.
bool MediaFoundationPlayer::rendererAvailable(QString *why) const
{
    ComPtr<IMFMediaSink> renderer;
    const HRESULT hr = MFCreateAudioRenderer(nullptr, &renderer);
    if (SUCCEEDED(hr)) {
        renderer->Shutdown();
        return true;
    }
    if (why)
        *why = MediaFoundationSession::Describe(hr);
    return false;
}

void MediaFoundationPlayer::SetFileName(const QString &name)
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

void MediaFoundationPlayer::loadFile()
{
    release();
    if (!m_ready || m_failed)
        return;
    restoreSound();
    QString error;
    std::unique_ptr<MediaFoundationSession> file
        = MediaFoundationSession::Open(m_resolver.Get(), m_fileName, &error);
    if (!file) {
        // A file that can't be played is the listener's to replace, not a reason to stop.
        qCWarning(lcMediaFoundation, "could not play %s: %s", qUtf8Printable(m_fileName),
                  qUtf8Printable(error));
        return;
    }
    m_file = std::move(file);
    m_fileActive = true;
    m_start.begin();
    m_duration = m_file->duration();
    if (m_duration > 0)
        emit durationChanged(m_duration);
    if (m_silent)
        playSilently(0, false);
    else
        startSession(0);
    updatePlaying();
}

void MediaFoundationPlayer::startSession(double seconds)
{
    QString error;
    const bool started = m_file->play(
        seconds, this,
        [this](SessionEvents::Event event, HRESULT status) { sessionEvent(event, status); },
        &error);
    if (started) {
        m_startsPending = 1;
        if (seconds > 0)
            m_restingAt = seconds;
        return;
    }
    QString why;
    if (!rendererAvailable(&why)) {
        fallBack(QStringLiteral("No audio device could be opened (%1); playback goes on "
                                "without sound.")
                     .arg(why),
                 seconds, false);
        return;
    }
    fail(QStringLiteral("Media Foundation could not set up playback: %1").arg(error));
}

// The file's time runs on the player's own clock; the file itself is not read.
void MediaFoundationPlayer::playSilently(double seconds, bool paused)
{
    m_file.reset();
    m_startsPending = 0;
    m_clock.start(seconds, paused);
    scheduleSilentEnd();
}

void MediaFoundationPlayer::scheduleSilentEnd()
{
    if (m_fileActive && !m_file && m_clock.isRunning() && m_duration > 0)
        m_silentEnd.start(int(m_clock.msUntil(m_duration)));
    else
        m_silentEnd.stop();
}

// The audio device can't be used: playback goes on from `seconds` without
// sound, and the listener is told once.
void MediaFoundationPlayer::fallBack(const QString &told, double seconds, bool paused)
{
    m_silent = true;
    playSilently(seconds, paused);
    if (!m_audioUnavailableSent) {
        m_audioUnavailableSent = true;
        emit audioUnavailable(told);
    }
}

// After a fall-back the audio device is tried again, with no file in play.
bool MediaFoundationPlayer::restoreSound()
{
    if (!m_silent || !m_options.audioDevice || !rendererAvailable(nullptr))
        return false;
    m_silent = false;
    m_audioUnavailableSent = false;
    emit audioRestored(QStringLiteral("Sound is back: playing through the default audio device."));
    return true;
}

void MediaFoundationPlayer::sessionEvent(SessionEvents::Event event, HRESULT status)
{
    if (!m_file || m_failed)
        return;
    switch (event) {
    case SessionEvents::Event::Ready:
        m_file->setVolume(m_level);
        break;
    case SessionEvents::Event::Started:
        if (m_startsPending > 0 && --m_startsPending == 0 && !m_wantPaused) {
            // When sound starts; start-up benchmarks enable quillfen.player.debug to see it.
            qCDebug(lcMediaFoundation, "playing %s at %.3f s", qUtf8Printable(m_fileName),
                    m_file->time());
        }
        break;
    case SessionEvents::Event::Ended:
        fileEnded();
        break;
    case SessionEvents::Event::Failed:
        sessionFailed(status);
        break;
    }
}

void MediaFoundationPlayer::sessionFailed(HRESULT status)
{
    // Without a device the album goes on silently from where the listener was;
    // with one, it is the file that can't be played.
    QString why;
    if (!rendererAvailable(&why)) {
        const double at = std::max(0.0, GetCurrentPosition());
        fallBack(QStringLiteral("The audio device stopped working (%1); playback goes on "
                                "without sound.")
                     .arg(why),
                 at, m_wantPaused);
        return;
    }
    qCWarning(lcMediaFoundation, "could not play %s: %s", qUtf8Printable(m_fileName),
              qUtf8Printable(MediaFoundationSession::Describe(status)));
    fileEnded();
}

void MediaFoundationPlayer::release()
{
    // Synchronous: when this returns the file is closed, so it can be replaced.
    m_silentEnd.stop();
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_fileActive = false;
    m_wantPaused = false;
    m_startsPending = 0;
    m_restingAt = -1;
    m_start.end();
    m_resumeFrom = -1;
    if (m_duration != -1) {
        m_duration = -1;
        emit durationChanged(-1);
    }
    updatePlaying();
}

void MediaFoundationPlayer::fileEnded()
{
    release();
}

double MediaFoundationPlayer::GetCurrentPosition() const
{
    if (!m_fileActive)
        return -1;
    double position = m_restingAt;
    if (!m_file) {
        position = m_clock.position();
    } else if (!m_wantPaused && m_startsPending == 0) {
        const double time = m_file->time();
        if (time >= 0)
            position = time;
    }
    if (position > 0 && m_duration > 0)
        position = std::min(position, m_duration);
    m_hold.see(position);
    m_start.see(position);
    return position;
}

void MediaFoundationPlayer::Play()
{
    m_hold.end();
    resume();
}

void MediaFoundationPlayer::resume()
{
    if (!m_ready || m_failed)
        return;
    if (!m_fileActive) {
        if (QFileInfo(m_fileName).isFile())
            loadFile();
        return;
    }
    if (!m_wantPaused)
        return;
    if (!m_file && restoreSound()) {
        // Back to the device from the silent clock: the file is opened again and
        // goes on where it rests.
        const double restingAt = m_clock.position();
        loadFile();
        if (m_fileActive && restingAt > 0)
            seek(restingAt);
        return;
    }
    m_wantPaused = false;
    if (!m_file) {
        m_clock.resume();
        scheduleSilentEnd();
    } else if (m_resumeFrom >= 0) {
        m_file->startAt(m_resumeFrom);
        m_resumeFrom = -1;
        ++m_startsPending;
    } else {
        m_file->resume();
        ++m_startsPending;
    }
    updatePlaying();
}

void MediaFoundationPlayer::Stop()
{
    m_hold.end();
    release();
}

bool MediaFoundationPlayer::IsHeldByListener() const
{
    if (m_hold.isEnding())
        GetCurrentPosition(); // lets go of the hold once the position moves
    return m_hold.isHeld();
}

bool MediaFoundationPlayer::IsStarting() const
{
    if (!m_fileActive || m_wantPaused || m_failed)
        return false;
    GetCurrentPosition(); // the wait ends once the position moves
    return m_start.isWaiting();
}

void MediaFoundationPlayer::updatePlaying()
{
    const Playback playback = !m_fileActive ? Playback::Stopped
        : m_wantPaused                      ? Playback::Paused
                                            : Playback::Playing;
    if (playback == m_playback)
        return;
    m_playback = playback;
    emit playbackChanged();
}

void MediaFoundationPlayer::listenerPlay()
{
    if (m_hold.isHeld()) {
        const double restingAt = GetCurrentPosition();
        m_hold.endOnceMovedFrom(restingAt);
    }
    resume();
}

void MediaFoundationPlayer::listenerPause()
{
    if (!m_ready || m_failed || !m_fileActive || m_wantPaused)
        return;
    m_hold.hold();
    // Rests where the listener heard it; before the first sound, at the start.
    m_restingAt = std::max(0.0, GetCurrentPosition());
    m_wantPaused = true;
    if (m_file) {
        m_file->pause();
    } else {
        m_clock.pause();
        scheduleSilentEnd();
    }
    updatePlaying();
}

void MediaFoundationPlayer::listenerStop()
{
    m_hold.hold();
    release();
}

void MediaFoundationPlayer::seek(double target)
{
    if (!m_ready || m_failed || !m_fileActive)
        return;
    target = std::max(0.0, target);
    if (!m_file) {
        m_clock.seek(target);
        scheduleSilentEnd();
    } else if (m_wantPaused) {
        // Nothing is heard until playback goes on, so the session moves then.
        m_restingAt = target;
        m_resumeFrom = target;
    } else {
        m_file->startAt(target);
        ++m_startsPending;
        m_restingAt = target;
    }
    emit seeked(target);
}

void MediaFoundationPlayer::setVolume(int percent)
{
    // The slider's middle should sound about half as loud, not barely quieter.
    const double level = double(std::clamp(percent, 0, 100)) / 100.0;
    m_level = level * level * level;
    if (m_file)
        m_file->setVolume(m_level);
}

void MediaFoundationPlayer::fail(const QString &what)
{
    if (m_failed)
        return;
    release();
    m_failed = true;
    QMetaObject::invokeMethod(
        this, [this, what] { emit engineFailed(what); }, Qt::QueuedConnection);
}
