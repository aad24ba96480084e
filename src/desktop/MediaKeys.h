#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class MediaPlayer;
class PlayerRules;

// The keyboard's media keys, held for the whole desktop while the player runs:
// play/pause, stop, next and previous track, doing what the desktop's media
// interface does elsewhere (next and previous as a click on the neighbouring
// track button). A key that another program holds stays with it.
class MediaKeys : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    MediaKeys(PlayerRules &rules, MediaPlayer &player, QObject *parent = nullptr);
    ~MediaKeys() override;

    // Takes the keys that are free. False when none could be had; the player
    // then goes on without them.
    bool start();

    void playPause();
    void stop();
    void next();
    void previous();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void step(int direction);
    void selectPendingTrack();

    PlayerRules &m_rules;
    MediaPlayer &m_player;
    // The keys this player holds, by their hot-key numbers.
    QList<int> m_registered;
    // The track a burst of Next/Previous presses has reached; 0 when none waits.
    int m_pendingTrack = 0;
};
