#include "desktop/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray RaiseAnswer = QByteArrayLiteral("raised\n");
constexpr int ConnectTimeoutMs = 3000;
// A start says what it wants at once; a client silent for this long is dropped,
// and no more than this many are served at a time, so idle connections cannot
// use up the player's descriptors.
constexpr int ClientTimeoutMs = 2000;
constexpr int MaxClients = 8;
} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_lock(QDir(directory).filePath(QLatin1String(LockFile)))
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
    return QDir(m_directory).filePath(QLatin1String(LockFile));
}

QString SingleInstance::socketPath() const
{
    return QDir(m_directory).filePath(QLatin1String(SocketFile));
}

SingleInstance::Role SingleInstance::claim(QString *detail)
{
    if (m_directory.isEmpty()) {
        *detail = tr("there is no private runtime directory for the instance lock");
        return Role::Unguarded;
    }
    // Twice at most: once as found, once after taking over an abandoned lock.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_lock.tryLock(0)) {
            listen();
            return Role::First;
        }
        switch (m_lock.error()) {
        case QLockFile::LockFailedError:
            break;
        case QLockFile::PermissionError:
            *detail = tr("%1 cannot be written").arg(lockPath());
            return Role::Unguarded;
        default:
            *detail = tr("%1 cannot be created").arg(lockPath());
            return Role::Unguarded;
        }

        // Qt has already taken over a lock naming a dead process. What is left
        // is a live holder, or a lock that is empty, garbled or unreadable:
        // only a player that answers makes this start a second one.
        const Holder holder = lockHolder();
        QString error;
        if (holder != Holder::Nobody) {
            if (askRunningToRaise(&error))
                return Role::Second;
            if (holder == Holder::Live) {
                *detail = tr("a player holds %1 but does not answer: %2").arg(lockPath(), error);
                return Role::Unguarded;
            }
        }
        if (!removeAbandonedLock(holder == Holder::Unknown))
            continue;
        qWarning("TheQuillfen: took over %s, which no running player held",
                 qUtf8Printable(lockPath()));
    }
    *detail = tr("%1 is in the way and could not be taken over").arg(lockPath());
    return Role::Unguarded;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::server_newConnection);
    // Holding the lock, a socket file still there was left by a player that died.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        // Still the only player; later starts just cannot reach it.
        qWarning("TheQuillfen: cannot listen on %s: %s", qUtf8Printable(socketPath()),
                 qUtf8Printable(m_server->errorString()));
    }
}

bool SingleInstance::askRunningToRaise(QString *error)
{
    const QDeadlineTimer deadline(ConnectTimeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(RaiseRequest);
            // Answered, or the player is too busy or not the player after all.
            while (socket.bytesAvailable() < RaiseAnswer.size()
                   && socket.waitForReadyRead(int(deadline.remainingTime()))) { }
            if (socket.read(RaiseAnswer.size()) == RaiseAnswer) {
                socket.disconnectFromServer();
                return true;
            }
        }
        if (deadline.hasExpired()) {
            *error = socket.error() == QLocalSocket::UnknownSocketError ? tr("no answer")
                                                                        : socket.errorString();
            return false;
        }
        // The running player takes the lock a moment before it listens.
        QThread::msleep(50);
    }
}

void SingleInstance::server_newConnection()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        // Sockets waiting for deletion count too: their descriptors are not yet closed.
        if (m_server->findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly).size()
            > MaxClients) {
            client->abort();
            client->deleteLater();
            continue;
        }
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QTimer::singleShot(ClientTimeoutMs, client, [client] {
            client->abort();
            client->deleteLater();
        });
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (client->bytesAvailable() < RaiseRequest.size())
                return;
            // The only request there is; anything else is dropped.
            const QByteArray request = client->read(RaiseRequest.size());
            if (request == RaiseRequest) {
                client->write(RaiseAnswer);
                emit raiseRequested();
            }
            client->disconnectFromServer();
        });
    }
}
