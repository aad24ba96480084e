#include "desktop/MediaKeys.h"

#include "playback/MediaPlayer.h"
#include "playback/PlayerRules.h"
#include "tracks/TrackCatalogue.h"

#include <QCoreApplication>

#include <utility>

#include <windows.h>

namespace {

struct Key
{
    int id;
    UINT virtualKey;
    const char *name;
};

constexpr Key Keys[] = {
    { 1, VK_MEDIA_PLAY_PAUSE, "play/pause" },
    { 2, VK_MEDIA_STOP, "stop" },
    { 3, VK_MEDIA_NEXT_TRACK, "next track" },
    { 4, VK_MEDIA_PREV_TRACK, "previous track" },
};

} // namespace

MediaKeys::MediaKeys(PlayerRules &rules, MediaPlayer &player, QObject *parent)
    : QObject(parent)
    , m_rules(rules)
    , m_player(player)
{
}

MediaKeys::~MediaKeys()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    for (int id : std::as_const(m_registered))
        ::UnregisterHotKey(nullptr, id);
}

bool MediaKeys::start()
{
    if (!m_registered.isEmpty())
        return true;
    QStringList taken;
    // Registered for this thread, not a window: the keys arrive as thread
    // messages, which the event loop hands to the native event filters.
    for (const Key &key : Keys) {
        if (::RegisterHotKey(nullptr, key.id, MOD_NOREPEAT, key.virtualKey))
            m_registered << key.id;
        else
            taken << QLatin1String(key.name);
    }
    if (!taken.isEmpty())
        qWarning("TheQuillfen: another program holds the media keys for %s; they stay with it",
                 qUtf8Printable(taken.join(QStringLiteral(", "))));
    if (m_registered.isEmpty())
        return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

bool MediaKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_HOTKEY || msg->hwnd != nullptr
        || !m_registered.contains(int(msg->wParam)))
        return false;
    switch (msg->wParam) {
    case 1:
        playPause();
        break;
    case 2:
        stop();
        break;
    case 3:
        next();
        break;
    case 4:
        previous();
        break;
    }
    return true;
}

void MediaKeys::playPause()
{
    if (m_player.playback() == MediaPlayer::Playback::Playing)
        m_player.listenerPause();
    else
        m_player.listenerPlay();
}

void MediaKeys::stop()
{
    m_player.listenerStop();
}

void MediaKeys::next()
{
    step(+1);
}

void MediaKeys::previous()
{
    step(-1);
}

// A held key repeats: each press moves a pending track on as a click on its
// button would, and the one selection that reaches it comes on the next turn
// of the loop, instead of a staging per press.
void MediaKeys::step(int direction)
{
    const int from = m_pendingTrack != 0 ? m_pendingTrack : m_rules.state().TrackNumber;
    if (from < 1 || from > TrackCatalogue::TrackCount)
        return;
    int to = from + direction;
    if (m_rules.state().PlayMode == ModeRepeatAlbum)
        to = (to + TrackCatalogue::TrackCount - 1) % TrackCatalogue::TrackCount + 1;
    if (to < 1 || to > TrackCatalogue::TrackCount)
        return;
    if (m_pendingTrack == 0)
        QMetaObject::invokeMethod(this, &MediaKeys::selectPendingTrack, Qt::QueuedConnection);
    m_pendingTrack = to;
}

void MediaKeys::selectPendingTrack()
{
    if (const int track = std::exchange(m_pendingTrack, 0))
        m_rules.SelectTrack(track);
}
