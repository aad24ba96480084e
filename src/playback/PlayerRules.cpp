#include "playback/PlayerRules.h"

#include "playback/MediaPlayer.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

PlayerRules::PlayerRules(MediaPlayer &player, TrackStore &store, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_store(store)
{
}

void PlayerRules::PlayAlbum()
{
    m_state.TrackNumber = 1;
    emit modeTextChanged(QStringLiteral("Mode: Single Album Play"));
    m_state.PlayMode = ModeAlbum;
    PlayCurrentTrack();
}

void PlayerRules::PlaySingleTrack()
{
    emit modeTextChanged(QStringLiteral("Mode: Play Track"));
    clampTrackNumber();
    m_state.PlayMode = ModeSingleTrack;
    PlayCurrentTrack();
}

void PlayerRules::RepeatSingleTrack()
{
    emit modeTextChanged(QStringLiteral("Mode: Repeat Track"));
    clampTrackNumber();
    // Nothing is restarted: a playing track plays on and is repeated when it ends.
    m_state.PlayMode = ModeRepeatTrack;
}

void PlayerRules::RepeatAlbum()
{
    emit modeTextChanged(QStringLiteral("Mode: Repeat Album Play"));
    clampTrackNumber();
    m_state.PlayMode = ModeRepeatAlbum;
    PlayCurrentTrack();
}

void PlayerRules::clampTrackNumber()
{
    if (m_state.TrackNumber > TrackCatalogue::TrackCount)
        m_state.TrackNumber = 1;
    if (m_state.TrackNumber < 1)
        m_state.TrackNumber = 1;
}

void PlayerRules::SelectTrack(int n)
{
    m_state.TrackNumber = static_cast<qint16>(n);
    // The player lets go of the scratch file so it can be replaced.
    m_player.SetFileName(m_store.placeholderPath());

    QString error;
    if (!m_store.removeScratch(&error) || !m_store.stage(n, &error)) {
        emit problem(error);
        return;
    }
    m_player.SetFileName(m_store.scratchPath());
}

void PlayerRules::PlayCurrentTrack()
{
    // Each test reads TrackNumber afresh; once a track is staged no later one matches.
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        if (m_state.TrackNumber == n) {
            emit trackSelected(n);
            SelectTrack(n);
        }
    }
    // Opening the scratch file again restarts the track from its beginning.
    m_player.SetFileName(m_store.scratchPath());
    m_player.Play();
}

MonitorReadouts PlayerRules::MonitorTick()
{
    constexpr qint16 LastTrack = TrackCatalogue::TrackCount;
    PlayerState &state = m_state;
    MonitorReadouts readouts;

    // One read decides the whole tick, so a player that starts moving half-way
    // through cannot advance TrackNumber without the next track being played.
    readouts.startPosition = m_player.GetCurrentPosition();
    readouts.lastPosition = state.LastPosition;
    // A listener's pause or stop rests the position too; that is not an ending.
    const bool held = m_player.IsHeldByListener();
    const bool stalled = readouts.startPosition == state.LastPosition && !held;

    if (state.PlayMode == ModeStopped && !held)
        m_player.Stop();
    if (stalled && state.PlayMode == ModeAlbum)
        ++state.TrackNumber;
    if (state.PlayMode == ModeAlbum && state.TrackNumber > LastTrack) {
        m_player.Stop();
        state.PlayMode = ModeStopped;
    }
    if (state.PlayMode == ModeStopped && state.TrackNumber > LastTrack)
        state.TrackNumber = 1;
    if (stalled && state.PlayMode == ModeAlbum)
        PlayCurrentTrack();
    if (stalled && state.PlayMode == ModeRepeatTrack)
        PlayCurrentTrack();
    if (stalled && state.PlayMode == ModeRepeatAlbum)
        ++state.TrackNumber;
    if (state.PlayMode == ModeRepeatAlbum && state.TrackNumber > LastTrack)
        state.TrackNumber -= LastTrack;
    if (stalled && state.PlayMode == ModeRepeatAlbum)
        PlayCurrentTrack();

    state.LastPosition = m_player.GetCurrentPosition();
    readouts.endPosition = m_player.GetCurrentPosition();
    return readouts;
}
