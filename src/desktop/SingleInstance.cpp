#include "desktop/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
constexpr int ConnectTimeoutMs = 3000;

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_lock(QDir(directory).filePath(QStringLiteral("TheQuillfen.lock")))
{
    // Only a dead owner makes the lock stale, never its age: a player may run for days.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("TheQuillfen.lock"));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("TheQuillfen.socket"));
}

SingleInstance::Role SingleInstance::claim(QString *detail)
{
    if (m_directory.isEmpty()) {
        *detail = tr("there is no private runtime directory for the instance lock");
        return Role::Unguarded;
    }
    if (!m_lock.tryLock(0)) {
        switch (m_lock.error()) {
        case QLockFile::LockFailedError:
            return Role::Second;
        case QLockFile::PermissionError:
            *detail = tr("%1 cannot be written").arg(lockPath());
            return Role::Unguarded;
        default:
            *detail = tr("%1 cannot be created").arg(lockPath());
            return Role::Unguarded;
        }
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::server_newConnection);
    // Holding the lock, a socket file still there was left by a player that died.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        // Still the only player; later starts just cannot reach it.
        *detail = tr("cannot listen on %1: %2").arg(socketPath(), m_server->errorString());
        qWarning("TheQuillfen: %s", qUtf8Printable(*detail));
    }
    return Role::First;
}

bool SingleInstance::askRunningToRaise(QString *error)
{
    QLocalSocket socket;
    const QDeadlineTimer deadline(ConnectTimeoutMs);
    for (;;) {
        socket.connectToServer(socketPath(), QIODevice::WriteOnly);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired()) {
            *error = socket.errorString();
            return false;
        }
        // The running player takes the lock a moment before it listens.
        QThread::msleep(50);
    }
    socket.write(RaiseRequest);
    const bool sent = socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 500)));
    if (!sent)
        *error = socket.errorString();
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::server_newConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (client->bytesAvailable() < RaiseRequest.size())
                return;
            // The only request there is; anything else is dropped.
            const QByteArray request = client->read(RaiseRequest.size());
            if (request == RaiseRequest)
                emit raiseRequested();
            client->disconnectFromServer();
        });
    }
}
