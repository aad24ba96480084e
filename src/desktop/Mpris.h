#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class MediaPlayer;
class PlayerRules;

// The player as the desktop sees it on the session bus (MPRIS 2): media keys,
// panels and lock screens show the current track and control playback
// through it. Every request runs what the listener's own click would run: the
// play-mode rules for a track, the player's own controls for the rest.
class Mpris : public QObject
{
    Q_OBJECT

public:
    static inline const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.TheQuillfen");
    static inline const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

    Mpris(PlayerRules &rules, MediaPlayer &player, QObject *parent = nullptr);
    ~Mpris() override;

    // Offers the player on the session bus. False, quietly, when there is no
    // bus: the program runs on without it. False too when another process holds
    // the name: that is said once, and the player waits in the bus's queue for
    // the name, taking it (and emitting registered()) when it frees.
    bool start();
    bool isRegistered() const { return m_registered; }
    QDBusConnection bus() const { return m_bus; }

    // The cover handed to the desktop; empty until start() wrote it.
    QString coverPath() const { return m_coverPath; }

    // org.mpris.MediaPlayer2
    void raise();
    void quit();

    // org.mpris.MediaPlayer2.Player
    QString playbackStatus() const;
    QString loopStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canSeek() const;
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qlonglong offset);
    void setPosition(const QDBusObjectPath &trackId, qlonglong position);

signals:
    // Playback jumped to `position` microseconds.
    void seeked(qlonglong position);
    // The desktop asked for the window in front, or for the player to close.
    void raiseRequested();
    void quitRequested();
    // The player holds its name on the bus now.
    void registered();

private:
    void nameAcquired();
    void scheduleUpdate();
    void sendChangedProperties();
    QVariantMap changingProperties() const;
    QDBusObjectPath trackId() const;
    // The neighbouring track the listener could select; 0 when none.
    int neighbour(int step) const;
    // The same, seen from `track`.
    int neighbour(int track, int step) const;
    void step(int direction);
    void selectPendingTrack();
    // Keeps a seek asked for while the loading track's length is not yet known,
    // to run once it is; dropped when nothing loads or another track comes first.
    void deferUntilLengthKnown(std::function<void()> request);
    bool writeCover();

    PlayerRules &m_rules;
    MediaPlayer &m_player;
    QDBusConnection m_bus { QString() };
    bool m_registered = false;
    bool m_queued = false;
    QString m_coverPath;
    QVariantMap m_sent;
    // Changes come in bursts (a track change stops, stages and starts the
    // player): they are sent once, when the burst is over.
    QTimer m_update;
    // Where the Next and Previous requests of this turn of the loop lead; 0: none.
    int m_pendingTrack = 0;
    std::function<void()> m_deferredSeek;
    int m_deferredSeekTrack = 0;
};
