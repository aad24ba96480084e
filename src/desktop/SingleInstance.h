#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One running player per user. The first start holds a lock file in the user's
// runtime directory and listens on a local socket beside it; a later start finds
// the lock taken and asks the running one, over that socket, to raise its window.
// Only a live player that answers makes a start a second one: a lock that no
// running process holds (left by a killed player, empty, garbled or unreadable)
// is taken over. The socket serves a few clients at a time and drops silent ones.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        First, // this process runs the player and answers later starts
        Second, // another player runs already and was asked to raise its window
        Unguarded, // no lock could be made, or its holder does not answer; run without the
                   // guarantee
    };

    // The names of the lock file and the socket in that directory.
    static constexpr char LockFile[] = "TheQuillfen.lock";
    static constexpr char SocketFile[] = "TheQuillfen.socket";

    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock when no running player holds it; otherwise asks the
    // running player to raise its window. *detail says why for Unguarded.
    Role claim(QString *detail);
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    // Asks the running player to raise its window and waits for its answer,
    // retrying for a short while in case it has only just taken the lock.
    bool askRunningToRaise(QString *error);

    enum class Holder {
        Nobody, // no process holds the lock file
        Live, // a running process holds it
        Unknown, // it cannot be looked at (unreadable, a link...)
    };
    Holder lockHolder() const;
    bool removeAbandonedLock(bool unknownHolder);
    void listen();
    void server_newConnection();

    QString m_directory;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
