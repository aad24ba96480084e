#pragma once

#include <QObject>
#include <QString>

class MediaPlayer;
class TrackStore;

// Play modes as the state record stores them.
enum PlayModeValue : qint16 {
    ModeAlbum = 1, // play on; after the last track stop and switch to ModeStopped
    ModeSingleTrack = 2, // play the current track once
    ModeRepeatTrack = 3, // play the current track again at each end
    ModeStopped = 4, // the monitor stops the player at every tick
    ModeRepeatAlbum = 5, // play on; after the last track comes the first
};

// The player state record; all zero until start-up runs.
struct PlayerState
{
    qint16 PlayMode = 0;
    qint16 TrackNumber = 0;
    double LastPosition = 0;
};

// What one end-of-track monitor tick read, for the window's read-outs.
struct MonitorReadouts
{
    double startPosition = -1; // read at the start of the tick
    double lastPosition = -1; // LastPosition as the tick found it
    double endPosition = -1; // read at the end of the tick
};

// How the album plays: the four play-mode commands, the current-track routine and
// track staging, over a player and a track store. The window, the keyboard and the
// desktop turn requests into these calls and show what the signals report. The
// record changes only through the rules; each signal comes after the change is stored.
class PlayerRules : public QObject
{
    Q_OBJECT

public:
    // `initial` is the record to go on from; a new window's is all zero.
    PlayerRules(MediaPlayer &player, TrackStore &store, const PlayerState &initial = {},
                QObject *parent = nullptr);

    const PlayerState &state() const { return m_state; }

    // Start-up: the first monitor tick compares with -1, so a player that has
    // not begun to report by then counts as finished.
    void ResetMonitor();

    // The four play-mode commands.
    void PlayAlbum();
    void PlaySingleTrack();
    void RepeatSingleTrack();
    void RepeatAlbum();

    // A track button's click: stage track n and point the player at it.
    void SelectTrack(int n);
    // Select the current track's button (staging it), then start it from its beginning.
    void PlayCurrentTrack();

    // The end-of-track monitor: a position that has not moved since the last tick
    // means the track is over, and the play mode says what follows.
    MonitorReadouts MonitorTick();

signals:
    // A play-mode command ran; `text` names its mode for the listener.
    void modeTextChanged(const QString &text);
    // Any change of the stored values, including the monitor's own.
    void playModeChanged(qint16 mode);
    void trackNumberChanged(qint16 track);
    // Track n is the selected track (a button, the keyboard, the desktop or the
    // rules themselves chose it); show it without selecting it again.
    void trackSelected(int n);
    // Staging failed; the player is idle and nothing partial is left. Told once
    // for a run of failures, until a track is staged again.
    void problem(const QString &message);

private:
    void setPlayMode(qint16 mode);
    void setTrackNumber(qint16 track);
    void chooseMode(qint16 mode, const QString &text);
    void clampTrackNumber();

    MediaPlayer &m_player;
    TrackStore &m_store;
    PlayerState m_state;
    bool m_stagingFailureTold = false;
};
