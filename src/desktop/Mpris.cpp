/*
 * Publishes the player on the session bus and turns bus requests into calls on the player and the
 * play-mode rules. start() exports the object and claims the name; nameAcquired() then writes the
 * cover and records the first property snapshot. From there, signals of the player and the rules
 * restart a zero-length timer, which sends what differs from the last snapshot. Track steps gather
 * in m_pendingTrack and are selected once, on a later turn of the loop, while a seek without a
 * known length waits in m_deferredSeek for durationChanged.
 */
#include "desktop/Mpris.h"

#include "desktop/MprisPlayerAdaptor.h"
#include "desktop/MprisRootAdaptor.h"
#include "desktop/RuntimeDirectory.h"
#include "playback/MediaPlayer.h"
#include "playback/PlayerRules.h"
#include "tracks/Album.h"
#include "tracks/TrackCatalogue.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrl>
#include <QtNumeric>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// The player counts in seconds, the bus in whole microseconds: 1.5 s crosses as 1500000.
constexpr double MicrosecondsPerSecond = 1e6;
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

} // namespace

Mpris::Mpris(PlayerRules &rules, MediaPlayer &player, QObject *parent)
    : QObject(parent)
    , m_rules(rules)
    , m_player(player)
{
    // Both adaptors are children of this object, which is how ExportAdaptors in start() finds them
    // and why nothing here deletes them.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);

    // With an interval of 0 the timer fires once control is back in the event loop, so changes
    // made in one go end in a single message.
    m_update.setSingleShot(true);
    m_update.setInterval(0);
    connect(&m_update, &QTimer::timeout, this, &Mpris::sendChangedProperties);

    connect(&m_player, &MediaPlayer::playbackChanged, this, &Mpris::scheduleUpdate);
    connect(&m_player, &MediaPlayer::durationChanged, this, &Mpris::scheduleUpdate);
    // The request is taken out before it is judged, so a length of 0 or a different track drops it
    // for good, and a request that defers itself again is not overwritten afterwards.
    connect(&m_player, &MediaPlayer::durationChanged, this, [this](double seconds) {
        const std::function<void()> request = std::exchange(m_deferredSeek, nullptr);
        if (request && seconds > 0 && m_rules.state().TrackNumber == m_deferredSeekTrack)
            request();
    });
    connect(&m_player, &MediaPlayer::seeked, this,
            [this](double seconds) { emit seeked(std::llround(seconds * MicrosecondsPerSecond)); });
    connect(&m_rules, &PlayerRules::playModeChanged, this, &Mpris::scheduleUpdate);
    connect(&m_rules, &PlayerRules::trackNumberChanged, this, &Mpris::scheduleUpdate);
}

Mpris::~Mpris()
{
    // A player still waiting in the queue has to leave it as well, or the bus could hand it the
    // name later.
    if (m_registered || m_queued) {
        m_bus.unregisterService(ServiceName);
        m_bus.unregisterObject(ObjectPath);
    }
    if (!m_coverPath.isEmpty())
        QFile::remove(m_coverPath);
}

bool Mpris::start()
{
    // A repeated call changes nothing; while the name is still queued for, it reports false again.
    if (m_registered || m_queued)
        return m_registered;
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected())
        return false;
    // The object goes up before the name is claimed, so a client that reacts to the name already
    // finds something to talk to.
    if (!m_bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    QDBusConnectionInterface *bus = m_bus.interface();
    // Serves the queued case, where the name arrives long after start() has returned. The
    // m_registered test keeps nameAcquired() from running twice when the name was granted at once.
    connect(bus, &QDBusConnectionInterface::serviceRegistered, this, [this](const QString &name) {
        if (name == ServiceName && !m_registered)
            nameAcquired();
    });
    // In the queue when another program holds the name: the bus hands it over
    // the moment that one lets go.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
        = bus->registerService(ServiceName, QDBusConnectionInterface::QueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
        qWarning("TheQuillfen: the desktop's media controls are not available: %s could not be "
                 "registered on the session bus: %s",
                 qUtf8Printable(ServiceName), qUtf8Printable(reply.error().message()));
        // Takes the object down again, with both flags still false, so a later start() begins
        // afresh.
        m_bus.unregisterObject(ObjectPath);
        return false;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceQueued) {
        m_queued = true;
        qWarning("TheQuillfen: another program holds %s on the session bus; the desktop's media "
                 "controls reach this player once it lets go of the name.",
                 qUtf8Printable(ServiceName));
        return false;
    }
    nameAcquired();
    return true;
}

// Reached directly from start() or later from the bus signal, once this process owns the name.
void Mpris::nameAcquired()
{
    m_queued = false;
    m_registered = true;
    // Must come before the snapshot: metadata() lists the art URL only once m_coverPath is set. A
    // failed write is not fatal, the URL is just left out.
    writeCover();
    // Everything is news to a desktop that meets the player only now.
    m_sent = changingProperties();
    emit registered();
}

bool Mpris::writeCover()
{
    const QString directory = RuntimeDirectory::Path();
    if (directory.isEmpty())
        return false;
    const QString path = QDir(directory).filePath(QStringLiteral("TheQuillfen-front.jpg"));
    QFile cover(QLatin1String(Album::FrontCover));
    // Written under a fresh name and renamed into place: a reader never sees
    // half a picture, and rename() replaces a link planted at the name instead
    // of writing through it (which QSaveFile would do).
    QTemporaryFile file(QDir(directory).filePath(QStringLiteral("TheQuillfen-front.XXXXXX")));
    // A short write counts as failure, and the flush puts buffered bytes into the file before it
    // is renamed.
    const bool written = cover.open(QIODevice::ReadOnly) && file.open()
        && file.write(cover.readAll()) == cover.size() && file.flush();
    if (!written
        || ::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData())
            != 0) {
        qWarning("TheQuillfen: the cover for the desktop could not be written to %s: %s",
                 qUtf8Printable(path),
                 qUtf8Printable(written ? QString::fromLocal8Bit(std::strerror(errno))
                                        : file.errorString()));
        return false;
    }
    // The picture now lives under its final name and is removed by the destructor. On the failure
    // paths above, auto-removal stays on and clears the temporary file.
    file.setAutoRemove(false);
    m_coverPath = path;
    return true;
}

void Mpris::raise()
{
    emit raiseRequested();
}

void Mpris::quit()
{
    emit quitRequested();
}

QString Mpris::playbackStatus() const
{
    switch (m_player.playback()) {
    case MediaPlayer::Playback::Playing:
        return QStringLiteral("Playing");
    case MediaPlayer::Playback::Paused:
        return QStringLiteral("Paused");
    case MediaPlayer::Playback::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// The two repeat modes map to a loop; any other mode reads as None.
QString Mpris::loopStatus() const
{
    switch (m_rules.state().PlayMode) {
    case ModeRepeatTrack:
        return QStringLiteral("Track");
    case ModeRepeatAlbum:
        return QStringLiteral("Playlist");
    default:
        return QStringLiteral("None");
    }
}

// Track 3 gives a path ending in Track3; a number outside 1 to TrackCount gives NoTrack.
// setPosition() compares these paths to recognise stale requests.
QDBusObjectPath Mpris::trackId() const
{
    const int track = m_rules.state().TrackNumber;
    if (track < 1 || track > TrackCatalogue::TrackCount)
        return QDBusObjectPath(NoTrack);
    return QDBusObjectPath(QStringLiteral("/org/thequillfen/Amberlight/Track%1").arg(track));
}

QVariantMap Mpris::metadata() const
{
    QVariantMap metadata;
    const QDBusObjectPath id = trackId();
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(id));
    // With no current track the map holds the id alone, and the catalogue is not asked for a
    // title.
    if (id.path() == NoTrack)
        return metadata;
    const int track = m_rules.state().TrackNumber;
    metadata.insert(QStringLiteral("xesam:title"), TrackCatalogue::Title(track));
    metadata.insert(QStringLiteral("xesam:trackNumber"), track);
    metadata.insert(QStringLiteral("xesam:album"), QLatin1String(Album::Title));
    metadata.insert(QStringLiteral("xesam:artist"), QStringList { QLatin1String(Album::Band) });
    metadata.insert(QStringLiteral("xesam:albumArtist"),
                    QStringList { QLatin1String(Album::Band) });
    // An unknown length is left out rather than sent as 0; durationChanged schedules the update
    // that adds it.
    const double duration = m_player.duration();
    if (duration > 0)
        metadata.insert(QStringLiteral("mpris:length"),
                        qlonglong(std::llround(duration * MicrosecondsPerSecond)));
    if (!m_coverPath.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"),
                        QUrl::fromLocalFile(m_coverPath).toString());
    return metadata;
}

qlonglong Mpris::position() const
{
    const double seconds = m_player.GetCurrentPosition();
    return seconds > 0 ? std::llround(seconds * MicrosecondsPerSecond) : 0;
}

int Mpris::neighbour(int step) const
{
    return neighbour(m_rules.state().TrackNumber, step);
}

// Repeat Album wraps round. With N tracks, N + 1 becomes 2N % N + 1 = 1, and 0 becomes (N - 1) % N
// + 1 = N. In the other modes a step off either end yields 0.
int Mpris::neighbour(int track, int step) const
{
    const PlayerState &state = m_rules.state();
    if (track < 1 || track > TrackCatalogue::TrackCount)
        return 0;
    int next = track + step;
    if (state.PlayMode == ModeRepeatAlbum)
        next = (next + TrackCatalogue::TrackCount - 1) % TrackCatalogue::TrackCount + 1;
    return next >= 1 && next <= TrackCatalogue::TrackCount ? next : 0;
}

bool Mpris::canGoNext() const
{
    return neighbour(+1) != 0;
}

bool Mpris::canGoPrevious() const
{
    return neighbour(-1) != 0;
}

bool Mpris::canSeek() const
{
    return m_player.duration() > 0;
}

void Mpris::play()
{
    m_player.listenerPlay();
}

void Mpris::pause()
{
    m_player.listenerPause();
}

// Paused and stopped both lead to play().
void Mpris::playPause()
{
    if (m_player.playback() == MediaPlayer::Playback::Playing)
        pause();
    else
        play();
}

void Mpris::stop()
{
    m_player.listenerStop();
}

void Mpris::next()
{
    step(+1);
}

void Mpris::previous()
{
    step(-1);
}

// A burst of requests (a held media key, a script) would stage a track and
// reload the engine for each one. Each request moves a pending track on as a
// click on its button would; the one selection that reaches it comes on the
// next turn of the loop.
void Mpris::step(int direction)
{
    // Counts from the pending track if there is one: from track 1, two quick Next requests reach
    // 3, and only 3 is selected. A step that leads nowhere leaves the pending track as it was.
    const int from = m_pendingTrack != 0 ? m_pendingTrack : m_rules.state().TrackNumber;
    const int to = neighbour(from, direction);
    if (to == 0)
        return;
    // Tested before m_pendingTrack is set, so only the first request of a burst queues the
    // selection.
    if (m_pendingTrack == 0)
        QMetaObject::invokeMethod(this, &Mpris::selectPendingTrack, Qt::QueuedConnection);
    m_pendingTrack = to;
}

// Clearing the number first makes a second run harmless: when seek() or setPosition() has already
// made the selection, the queued call finds 0 and does nothing.
void Mpris::selectPendingTrack()
{
    if (const int track = std::exchange(m_pendingTrack, 0))
        m_rules.SelectTrack(track);
}

// There is one slot, so a newer request replaces the older. The track is noted so that the request
// cannot land in a different one.
void Mpris::deferUntilLengthKnown(std::function<void()> request)
{
    if (m_player.playback() == MediaPlayer::Playback::Stopped)
        return;
    m_deferredSeek = std::move(request);
    m_deferredSeekTrack = m_rules.state().TrackNumber;
}

void Mpris::seek(qlonglong offset)
{
    // Meant for the track that a Next or Previous just before it asked for.
    selectPendingTrack();
    const double duration = m_player.duration();
    if (duration <= 0) {
        // Starts over from the top once the length is known, so the offset is added to the
        // position of that moment.
        deferUntilLengthKnown([this, offset] { seek(offset); });
        return;
    }
    // Saturating: an offset near the limits of the type means "far", not a wrap-around.
    qlonglong microseconds = 0;
    if (qAddOverflow(position(), offset, &microseconds))
        microseconds = offset > 0 ? std::numeric_limits<qlonglong>::max() : 0;
    // Seeking back beyond the start lands on it: at 10 s, an offset of -15000000 gives -5 s,
    // raised to 0. At the last track without Repeat Album, a jump past the end changes nothing, as
    // next() finds no neighbour.
    const double target = std::max(0.0, double(microseconds) / MicrosecondsPerSecond);
    // Past the end is where the next track begins.
    if (target >= duration)
        next();
    else
        m_player.seek(target);
}

// Unlike seek(), a target out of range is ignored, not clamped; exactly the end is still accepted.
// The pending selection runs first, so the id is compared after it.
void Mpris::setPosition(const QDBusObjectPath &id, qlonglong position)
{
    selectPendingTrack();
    const double duration = m_player.duration();
    // Only a request naming the current track is worth keeping; others fall through and are
    // refused below.
    if (duration <= 0 && id == trackId()) {
        deferUntilLengthKnown([this, id, position] { setPosition(id, position); });
        return;
    }
    const double target = double(position) / MicrosecondsPerSecond;
    // A request made for a track that is no longer current is stale.
    if (id != trackId() || duration <= 0 || target < 0 || target > duration)
        return;
    m_player.seek(target);
}

// Before the name is held there is nothing to send, since nameAcquired() takes a full snapshot.
// Restarting a running timer folds further changes into the same update.
void Mpris::scheduleUpdate()
{
    if (m_registered)
        m_update.start();
}

// The keys are the property names as sent on the bus. Position is absent because it moves all the
// time during playback; jumps are told through seeked() instead.
QVariantMap Mpris::changingProperties() const
{
    return {
        { QStringLiteral("PlaybackStatus"), playbackStatus() },
        { QStringLiteral("LoopStatus"), loopStatus() },
        { QStringLiteral("Metadata"), metadata() },
        { QStringLiteral("CanGoNext"), canGoNext() },
        { QStringLiteral("CanGoPrevious"), canGoPrevious() },
        { QStringLiteral("CanSeek"), canSeek() },
    };
}

// Compares with the last snapshot, so a value that changed and changed back within a burst sends
// nothing.
void Mpris::sendChangedProperties()
{
    const QVariantMap now = changingProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_sent.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    if (changed.isEmpty())
        return;
    m_sent = now;
    QDBusMessage message
        = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("PropertiesChanged"));
    // The empty list is for properties named without a value; here the new values themselves are
    // sent.
    message << PlayerInterface << changed << QStringList();
    m_bus.send(message);
}
