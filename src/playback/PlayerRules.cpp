#include "playback/PlayerRules.h"

#include "playback/MediaPlayer.h"
#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

PlayerRules::PlayerRules(MediaPlayer &player, TrackStore &store, const PlayerState &initial,
                         QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_store(store)
    , m_state(initial)
{
}

void PlayerRules::setPlayMode(qint16 mode)
{
    if (m_state.PlayMode == mode)
        return;
    m_state.PlayMode = mode;
    emit playModeChanged(mode);
}

void PlayerRules::setTrackNumber(qint16 track)
{
    if (m_state.TrackNumber == track)
        return;
    m_state.TrackNumber = track;
    emit trackNumberChanged(track);
}

void PlayerRules::chooseMode(qint16 mode, const QString &text)
{
    setPlayMode(mode);
    emit modeTextChanged(text);
}

void PlayerRules::ResetMonitor()
{
    m_state.LastPosition = -1;
}

void PlayerRules::PlayAlbum()
{
    setTrackNumber(1);
    chooseMode(ModeAlbum, QStringLiteral("Mode: Single Album Play"));
    PlayCurrentTrack();
}

void PlayerRules::PlaySingleTrack()
{
    clampTrackNumber();
    chooseMode(ModeSingleTrack, QStringLiteral("Mode: Play Track"));
    PlayCurrentTrack();
}

void PlayerRules::RepeatSingleTrack()
{
    clampTrackNumber();
    // Nothing is restarted: a playing track plays on and is repeated when it ends.
    chooseMode(ModeRepeatTrack, QStringLiteral("Mode: Repeat Track"));
}

void PlayerRules::RepeatAlbum()
{
    clampTrackNumber();
    chooseMode(ModeRepeatAlbum, QStringLiteral("Mode: Repeat Album Play"));
    PlayCurrentTrack();
}

void PlayerRules::clampTrackNumber()
{
    if (m_state.TrackNumber > TrackCatalogue::TrackCount)
        setTrackNumber(1);
    if (m_state.TrackNumber < 1)
        setTrackNumber(1);
}

void PlayerRules::SelectTrack(int n)
{
    setTrackNumber(static_cast<qint16>(n));
    emit trackSelected(n);
    // The player lets go of the scratch file so it can be replaced.
    m_player.SetFileName(m_store.placeholderPath());

    QString error;
    if (!m_store.removeScratch(&error) || !m_store.stage(n, &error)) {
        // The monitor moves on at every tick while nothing plays, and a
        // repeating mode would do so for ever: the fault is told once, and
        // again only after a track has been staged since.
        if (!m_stagingFailureTold)
            emit problem(error);
        m_stagingFailureTold = true;
        return;
    }
    m_stagingFailureTold = false;
    m_player.SetFileName(m_store.scratchPath());
}

void PlayerRules::PlayCurrentTrack()
{
    // Each test reads TrackNumber afresh; once a track is staged no later one matches.
    for (int n = 1; n <= TrackCatalogue::TrackCount; ++n) {
        if (m_state.TrackNumber == n)
            SelectTrack(n);
    }
    // Opening the scratch file again restarts the track from its beginning.
    m_player.SetFileName(m_store.scratchPath());
    m_player.Play();
}

MonitorReadouts PlayerRules::MonitorTick()
{
    constexpr qint16 LastTrack = TrackCatalogue::TrackCount;
    const PlayerState &state = m_state;
    MonitorReadouts readouts;

    // One read decides the whole tick, so a player that starts moving half-way
    // through cannot advance TrackNumber without the next track being played.
    readouts.startPosition = m_player.GetCurrentPosition();
    readouts.lastPosition = state.LastPosition;
    // A listener's pause or stop rests the position too; that is not an ending.
    const bool held = m_player.IsHeldByListener();
    // Nor is a track not yet heard: on a busy machine its first sound can come
    // after two ticks.
    const bool stalled
        = readouts.startPosition == state.LastPosition && !held && !m_player.IsStarting();

    if (state.PlayMode == ModeStopped && !held)
        m_player.Stop();
    if (stalled && state.PlayMode == ModeAlbum)
        setTrackNumber(state.TrackNumber + 1);
    if (state.PlayMode == ModeAlbum && state.TrackNumber > LastTrack) {
        m_player.Stop();
        setPlayMode(ModeStopped);
    }
    if (state.PlayMode == ModeStopped && state.TrackNumber > LastTrack)
        setTrackNumber(1);
    if (stalled && state.PlayMode == ModeAlbum)
        PlayCurrentTrack();
    if (stalled && state.PlayMode == ModeRepeatTrack)
        PlayCurrentTrack();
    if (stalled && state.PlayMode == ModeRepeatAlbum)
        setTrackNumber(state.TrackNumber + 1);
    if (state.PlayMode == ModeRepeatAlbum && state.TrackNumber > LastTrack)
        setTrackNumber(state.TrackNumber - LastTrack);
    if (stalled && state.PlayMode == ModeRepeatAlbum)
        PlayCurrentTrack();

    m_state.LastPosition = m_player.GetCurrentPosition();
    readouts.endPosition = m_player.GetCurrentPosition();
    return readouts;
}
