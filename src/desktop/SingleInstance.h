#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One running player per user. The first start holds a lock file in the user's
// runtime directory and listens on a local socket beside it; a later start finds
// the lock taken and asks the running one, over that socket, to raise its window.
// A lock left behind by a killed process names a process that is gone, so it
// is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        First, // this process runs the player and answers later starts
        Second, // another player runs already
        Unguarded, // no lock could be made; run without the guarantee
    };

    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock when it is free. *detail says why for Unguarded.
    Role claim(QString *detail);
    // For Second: asks the running player to raise its window, retrying for a
    // short while in case it has only just taken the lock.
    bool askRunningToRaise(QString *error);

    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    void server_newConnection();

    QString m_directory;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
