/*
 * Plays sound through libmpv and turns its events into plain fields for the UI thread to read.
 * Requests go out asynchronously and change the expected state at once; answers come back through
 * wakeup(), which queues drainEvents() to hand them to their handlers. A load serial and playlist
 * entry ids tell reports on the current file from late ones on an earlier file. start() has to
 * succeed first, since requests are skipped while m_mpv is null. A listener's pause or stop sets a
 * hold that outlasts the play click until the position changes; SetFileName(), Play() and Stop()
 * end it at once.
 */
#include "playback/MpvPlayer.h"

#include "playback/PlayerControls.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringList>
#include <QVBoxLayout>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <utility>

// The threshold leaves debug messages off by default, so the one in setPosition() shows only when
// the category is enabled for it.
Q_LOGGING_CATEGORY(lcPlayer, "quillfen.player", QtInfoMsg)

namespace {

// reply_userdata of the observed properties, so an event is dispatched
// without comparing names.
enum Observed : std::uint64_t {
    // Counting starts at 1 because 0 is the reply_userdata of the pause, stop, seek and volume
    // requests, whose replies are ignored.
    TimePos = 1,
    Duration,
    Pause,
    CurrentAo,
};

// reply_userdata of a loadfile request: this base plus the request's serial.
constexpr std::uint64_t LoadReplyBase = std::uint64_t(1) << 32;

// One libmpv option in text form, as start() hands it over before the engine is initialised.
struct EngineOption
{
    const char *name;
    const char *value;
    // Options that only exist when libmpv was built with its Lua scripts may be
    // missing; with no scripts there is nothing for them to switch off.
    bool needsScripting = false;
};

// Audio only, and nothing of the user's: no configuration, scripts, key
// bindings, terminal, remembered positions or windows.
constexpr EngineOption FixedOptions[] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"osc", "no", true},
    {"ytdl", "no", true},
    {"load-stats-overlay", "no", true},
    {"load-osd-console", "no", true},
    {"load-auto-profiles", "no", true},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-terminal", "no"},
    {"terminal", "no"},
    {"resume-playback", "no"},
    {"vid", "no"},
    {"audio-display", "no"},
    {"cover-art-auto", "no"},
    {"sub-auto", "no"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"audio-client-name", "TheQuillfen"},
};

QString errorText(int result)
{
    return QString::fromUtf8(mpv_error_string(result));
}

} // namespace

// A player built this way takes the default output list and a null output that keeps real time.
MpvPlayer::MpvPlayer(QWidget *parent)
    : MpvPlayer(parent, Options())
{
}

// Builds only the controls; the engine is created by start(), so a failure there can be reported
// while the widget already exists.
MpvPlayer::MpvPlayer(QWidget *parent, Options options)
    : QWidget(parent)
    , m_options(std::move(options))
{
    m_controls = new PlayerControls(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_controls);

    connect(m_controls, &PlayerControls::playRequested, this, &MpvPlayer::controls_playRequested);
    connect(m_controls, &PlayerControls::pauseRequested, this, &MpvPlayer::controls_pauseRequested);
    connect(m_controls, &PlayerControls::stopRequested, this, &MpvPlayer::controls_stopRequested);
    connect(m_controls, &PlayerControls::seekRequested, this, &MpvPlayer::controls_seekRequested);
    connect(m_controls, &PlayerControls::volumeRequested, this,
            &MpvPlayer::controls_volumeRequested);
}

// The callback is taken away before the engine is destroyed. A drainEvents() call that is already
// queued is dropped by Qt together with this object.
MpvPlayer::~MpvPlayer()
{
    if (!m_mpv)
        return;
    // No wakeup may reach this object once it is gone.
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
}

// The new handle stays in a local variable until every step has succeeded, so a failed start
// leaves m_mpv null and can be tried again. Once started, a further call returns true and changes
// nothing.
bool MpvPlayer::start(QString *error)
{
    if (m_mpv)
        return true;
    auto refuse = [error](const QString &reason) {
        if (error)
            *error =
                QStringLiteral("The media engine (libmpv) could not be started: %1.").arg(reason);
        return false;
    };

    // libmpv refuses to run under any other numeric locale; say so plainly
    // instead of leaving it at a failed create.
    const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
    // Qt's application object can adopt the user's locale on Unix, so a program may have to set
    // LC_NUMERIC back to "C" between creating that object and calling start().
    if (!numeric || std::strcmp(numeric, "C") != 0)
        return refuse(QStringLiteral("the numeric locale is \"%1\", it must be \"C\"")
                          .arg(QString::fromUtf8(numeric ? numeric : "")));

    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return refuse(QStringLiteral("mpv_create failed (out of memory?)"));
    // From here on a failure has to destroy the handle as well, which is why the steps below leave
    // through abandon() and not refuse().
    auto abandon = [mpv, &refuse](const QString &reason) {
        mpv_terminate_destroy(mpv);
        return refuse(reason);
    };

    for (const EngineOption &option : FixedOptions) {
        const int result = mpv_set_option_string(mpv, option.name, option.value);
        // Only "not found" is forgiven, and only for script options; a script option that exists
        // but rejects its value still stops the start.
        if (result == MPV_ERROR_OPTION_NOT_FOUND && option.needsScripting)
            continue;
        if (result < 0)
            return abandon(QStringLiteral("option %1=%2: %3")
                               .arg(QLatin1String(option.name), QLatin1String(option.value),
                                    errorText(result)));
    }
    const QByteArray outputs = m_options.audioOutputs.toUtf8();
    if (const int result = mpv_set_option_string(mpv, "ao", outputs.constData()); result < 0)
        return abandon(QStringLiteral("audio output list \"%1\": %2")
                           .arg(m_options.audioOutputs, errorText(result)));

    if (m_options.untimedNullOutput) {
        if (const int result = mpv_set_option_string(mpv, "ao-null-untimed", "yes"); result < 0)
            return abandon(QStringLiteral("option ao-null-untimed: %1").arg(errorText(result)));
    }

    // Comes after the options, because configuration, scripts and the terminal are dealt with
    // during initialisation and would be in use before "no" could take effect.
    if (const int result = mpv_initialize(mpv); result < 0)
        return abandon(QStringLiteral("initialisation failed: %1").arg(errorText(result)));

    // The format asked for here is the one handlePropertyChange() checks before it casts the data;
    // a property without a value arrives with another format, so both places must change together.
    const struct
    {
        Observed id;
        const char *name;
        mpv_format format;
    } observed[] = {
        {TimePos, "time-pos", MPV_FORMAT_DOUBLE},
        {Duration, "duration", MPV_FORMAT_DOUBLE},
        {Pause, "pause", MPV_FORMAT_FLAG},
        {CurrentAo, "current-ao", MPV_FORMAT_STRING},
    };
    for (const auto &property : observed) {
        if (const int result =
                mpv_observe_property(mpv, property.id, property.name, property.format);
            result < 0)
            return abandon(QStringLiteral("cannot observe %1: %2")
                               .arg(QLatin1String(property.name), errorText(result)));
    }

    // Set before the callback is installed, because drainEvents() gives up while m_mpv is null.
    m_mpv = mpv;
    mpv_set_wakeup_callback(m_mpv, &MpvPlayer::wakeup, this);
    return true;
}

// The name is kept even when no such file exists, so a later Play() loads it if it has appeared by
// then. A directory counts as missing.
void MpvPlayer::SetFileName(const QString &name)
{
    endListenerHold();
    const QFileInfo info(name);
    // Kept absolute: a later Play() reloads this very file, and an absolute path
    // is never taken by the engine for a protocol or for standard input ("-").
    m_fileName = name.isEmpty() ? QString() : info.absoluteFilePath();
    if (info.isFile())
        loadFile();
    else
        stopEngine();
}

double MpvPlayer::GetCurrentPosition() const
{
    return m_position;
}

// The program's own start drops the hold immediately, unlike the listener's play click, which
// waits for the position to move.
void MpvPlayer::Play()
{
    endListenerHold();
    resume();
}

void MpvPlayer::Stop()
{
    endListenerHold();
    stopEngine();
}

void MpvPlayer::endListenerHold()
{
    m_heldByListener = false;
    m_releaseHoldPending = false;
}

// Also cancels a release that an earlier play click left pending; otherwise the next change of
// position would end this new hold.
void MpvPlayer::holdForListener()
{
    m_heldByListener = true;
    m_releaseHoldPending = false;
}

bool MpvPlayer::IsHeldByListener() const
{
    return m_heldByListener;
}

QString MpvPlayer::currentAudioOutput() const
{
    return m_audioOutput;
}

QSize MpvPlayer::sizeHint() const
{
    return {177, 41};
}

void MpvPlayer::wakeup(void *context)
{
    // Runs on an engine thread: only hand over to the UI thread, once per batch.
    auto *self = static_cast<MpvPlayer *>(context);
    // If five wakeups come before the UI thread gets to run, the first finds false and queues a
    // drain, and the other four return here.
    if (self->m_wakeupPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents()
{
    // Cleared before the queue is read: an event arriving during the loop then queues another
    // drain. Clearing it afterwards could lose the wakeup for an event that came just after the
    // last read.
    m_wakeupPending = false;
    if (!m_mpv || m_draining)
        return;
    // An event's data is valid only until the next mpv_wait_event(), so a drain started from
    // inside a handler, say by a nested event loop, must not read on. The outer loop picks up what
    // is left.
    m_draining = true;
    while (!m_failed) {
        // A timeout of 0 returns at once, with MPV_EVENT_NONE when the queue is empty, so the UI
        // thread never waits here.
        const mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
    m_draining = false;
}

void MpvPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event.reply_userdata,
                             *static_cast<const mpv_event_property *>(event.data));
        break;
    case MPV_EVENT_COMMAND_REPLY:
        handleCommandReply(event);
        break;
    case MPV_EVENT_START_FILE:
        m_playingEntry = static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_END_FILE: {
        const auto &end = *static_cast<const mpv_event_end_file *>(event.data);
        if (end.playlist_entry_id == m_playingEntry)
            m_playingEntry = 0;
        // The end of a replaced file must not touch the new one. If entry 3 ends after entry 4 was
        // asked for, m_playingEntry becomes 0 and the rest is skipped; the start of 4 then sets it
        // to 4.
        if (end.playlist_entry_id != m_requestedEntry)
            break;
        m_fileActive = false;
        setPosition(-1);
        updatePlaying();
        // A file that can't be played is the listener's to replace, not a reason to stop.
        if (end.reason == MPV_END_FILE_REASON_ERROR)
            qCWarning(lcPlayer, "could not play %s: %s", qUtf8Printable(m_fileName),
                      mpv_error_string(end.error));
        break;
    }
    case MPV_EVENT_SHUTDOWN:
        fail(QStringLiteral("The media engine (libmpv) shut down."));
        break;
    default:
        break;
    }
}

void MpvPlayer::handlePropertyChange(std::uint64_t id, const mpv_event_property &property)
{
    switch (id) {
    // The test for a positive entry matters after a stop, when both entries can be 0 and would
    // otherwise agree. A slightly negative time, such as -0.02, is raised to 0 because -1 means
    // that there is nothing to report.
    case TimePos:
        // Many times a second while a file plays: keep it to a compare and a store.
        if (property.format == MPV_FORMAT_DOUBLE && m_requestedEntry > 0
            && m_playingEntry == m_requestedEntry)
            setPosition(std::max(0.0, *static_cast<const double *>(property.data)));
        else
            setPosition(-1);
        break;
    case Duration: {
        const double duration = property.format == MPV_FORMAT_DOUBLE
            ? *static_cast<const double *>(property.data)
            : -1.0;
        // The controls get every report, the signal only goes out when the value differs. A
        // duration the engine can't give becomes -1.
        m_controls->setDuration(duration);
        if (duration != m_duration) {
            m_duration = duration;
            emit durationChanged(duration);
        }
        break;
    }
    // Usually confirms what a request has already set, in which case updatePlaying() emits
    // nothing.
    case Pause:
        m_paused = property.format == MPV_FORMAT_FLAG && *static_cast<const int *>(property.data);
        updatePlaying();
        break;
    case CurrentAo: {
        m_audioOutput = property.format == MPV_FORMAT_STRING
            ? QString::fromUtf8(*static_cast<char *const *>(property.data))
            : QString();
        if (m_audioOutput != QLatin1String("null") || m_audioUnavailableSent)
            break;
        // With the default list the message names pipewire, pulse, alsa and jack. A list holding
        // only "null" leaves nothing here, so silence that was asked for is not reported.
        QStringList devices = m_options.audioOutputs.split(u',', Qt::SkipEmptyParts);
        devices.removeAll(QStringLiteral("null"));
        if (devices.isEmpty())
            break;
        m_audioUnavailableSent = true;
        const QString detail =
            QStringLiteral(
                "No audio device could be opened (tried %1); playback goes on without sound.")
                .arg(devices.join(QStringLiteral(", ")));
        // Emitted from the event loop, so a receiver that opens a dialog does
        // not hold up the engine's events.
        QMetaObject::invokeMethod(
            this, [this, detail] { emit audioUnavailable(detail); }, Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
}

// Accepts only the reply to the latest load. After two quick loads with serials 1 and 2, the reply
// to 1 is dropped; stopEngine() raises the serial too, so a load overtaken by a stop can't name an
// entry any more.
void MpvPlayer::handleCommandReply(const mpv_event &event)
{
    if (event.reply_userdata != LoadReplyBase + m_loadRequest)
        return;
    const auto *result = static_cast<const mpv_event_command *>(event.data);
    if (event.error >= 0 && result && result->result.format == MPV_FORMAT_NODE_MAP) {
        const mpv_node_list *map = result->result.u.list;
        for (int i = 0; i < map->num; ++i) {
            if (std::strcmp(map->keys[i], "playlist_entry_id") == 0
                && map->values[i].format == MPV_FORMAT_INT64) {
                m_requestedEntry = map->values[i].u.int64;
                return;
            }
        }
    }
    qCWarning(lcPlayer, "could not load %s: %s", qUtf8Printable(m_fileName),
              event.error < 0 ? mpv_error_string(event.error) : "no playlist entry");
    // A load that was refused or named no entry counts as stopped, but the engine stays usable for
    // the next file.
    m_requestedEntry = 0;
    m_fileActive = false;
    updatePlaying();
}

void MpvPlayer::loadFile()
{
    setPosition(-1);
    if (!m_mpv || m_failed)
        return;
    // The new serial and the -1 disown the previous file before any request goes out, so its
    // remaining position reports count as -1.
    ++m_loadRequest;
    m_requestedEntry = -1;
    m_fileActive = true;
    m_paused = false;
    updatePlaying();

    // The engine's pause setting outlives a file, so without this a file loaded after a pause
    // would open paused.
    int no = 0;
    if (!check(mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &no), "unpause"))
        return;
    const QByteArray path = QFile::encodeName(m_fileName);
    const char *args[] = {"loadfile", path.constData(), "replace", nullptr};
    check(mpv_command_async(m_mpv, LoadReplyBase + m_loadRequest, args), "loadfile");
}

// Unpauses a file that is still active; after an end or a stop it loads the file again from the
// beginning, provided it still exists. The hold is left to the callers.
void MpvPlayer::resume()
{
    if (!m_mpv || m_failed)
        return;
    if (!m_fileActive) {
        if (QFileInfo(m_fileName).isFile())
            loadFile();
        return;
    }
    m_paused = false;
    updatePlaying();
    int no = 0;
    check(mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &no), "unpause");
}

void MpvPlayer::stopEngine()
{
    setPosition(-1);
    // Replies and reports still on their way belong to what is being stopped.
    ++m_loadRequest;
    m_requestedEntry = 0;
    m_fileActive = false;
    updatePlaying();
    if (!m_mpv || m_failed)
        return;
    const char *args[] = {"stop", nullptr};
    check(mpv_command_async(m_mpv, 0, args), "stop");
}

void MpvPlayer::setPosition(double seconds)
{
    // When sound starts; start-up benchmarks enable quillfen.player.debug to see it.
    if (m_position <= 0 && seconds > 0)
        qCDebug(lcPlayer, "playing %s at %.3f s", qUtf8Printable(m_fileName), seconds);
    m_position = seconds;
    m_controls->setPosition(seconds);
    // Paused at 42.5, a play click sets m_heldAt to 42.5; repeated reports of 42.5 keep the hold
    // and the first different one ends it. After a stop both are -1, so the -1 from loadFile()
    // keeps it too.
    if (m_releaseHoldPending && seconds != m_heldAt) {
        m_releaseHoldPending = false;
        m_heldByListener = false;
    }
}

// Derives the state from m_fileActive and m_paused, so call it after changing either. Without an
// active file the result is Stopped whatever m_paused says.
void MpvPlayer::updatePlaying()
{
    m_controls->setPlaying(m_fileActive && !m_paused);
    const Playback playback = !m_fileActive ? Playback::Stopped
        : m_paused                          ? Playback::Paused
                                            : Playback::Playing;
    if (playback == m_playback)
        return;
    // Stored before the signal, so a receiver that asks playback() gets the new state.
    m_playback = playback;
    emit playbackChanged();
}

// For requests that should not fail: a negative libmpv result disables the player through fail().
// True only means the request was queued; its outcome comes later, if at all.
bool MpvPlayer::check(int result, const char *what)
{
    if (result >= 0)
        return true;
    fail(QStringLiteral("The media engine (libmpv) refused %1: %2.")
             .arg(QLatin1String(what), errorText(result)));
    return false;
}

void MpvPlayer::fail(const QString &what)
{
    if (m_failed)
        return;
    // Final for this object: no code sets it back, and later requests and the event loop stop at
    // it. Only the first failure is announced.
    m_failed = true;
    m_fileActive = false;
    setPosition(-1);
    updatePlaying();
    QMetaObject::invokeMethod(
        this, [this, what] { emit engineFailed(what); }, Qt::QueuedConnection);
}

void MpvPlayer::controls_playRequested()
{
    // The hold ends when the engine reports the position moving again, not at the
    // click: a monitor tick in between would find the resting position unchanged
    // and take the track for finished.
    if (m_heldByListener) {
        // The position is noted before resume(), which may reload the file and reset it.
        m_releaseHoldPending = true;
        m_heldAt = m_position;
    }
    resume();
}

void MpvPlayer::controls_pauseRequested()
{
    // Without an active file there is nothing to pause, and no hold is set either.
    if (!m_mpv || m_failed || !m_fileActive)
        return;
    holdForListener();
    m_paused = true;
    updatePlaying();
    int yes = 1;
    check(mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &yes), "pause");
}

void MpvPlayer::controls_stopRequested()
{
    // The hold comes first because stopEngine() can emit playbackChanged(), and a receiver must
    // already find IsHeldByListener() true.
    holdForListener();
    stopEngine();
}

double MpvPlayer::duration() const
{
    return m_duration;
}

void MpvPlayer::controls_seekRequested(double seconds)
{
    seek(seconds);
}

void MpvPlayer::seek(double seconds)
{
    if (!m_mpv || m_failed || !m_fileActive)
        return;
    // Three decimals give milliseconds, always with a point: 83.25 becomes "83.250". The signal
    // below tells that the seek was queued, not that playback has arrived there.
    const QByteArray target = QByteArray::number(seconds, 'f', 3);
    const char *args[] = {"seek", target.constData(), "absolute", nullptr};
    if (check(mpv_command_async(m_mpv, 0, args), "seek"))
        emit seeked(seconds);
}

void MpvPlayer::listenerPlay()
{
    controls_playRequested();
}

void MpvPlayer::listenerPause()
{
    controls_pauseRequested();
}

void MpvPlayer::listenerStop()
{
    controls_stopRequested();
}

void MpvPlayer::controls_volumeRequested(int volume)
{
    if (!m_mpv || m_failed)
        return;
    // Out-of-range values are clamped, so 130 becomes 100. The engine's volume property is a
    // double, hence the conversion.
    double level = std::clamp(volume, 0, 100);
    check(mpv_set_property_async(m_mpv, 0, "volume", MPV_FORMAT_DOUBLE, &level), "volume");
}
