#pragma once

#include "desktop/Mpris.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

// The desktop's side of the player on the session bus: playerctl, as a panel or
// a media key daemon would use it, and plain requests where playerctl cannot
// say what a test needs.

// playerctl's answer; the event loop runs meanwhile, so a player in this very
// process can answer it.
inline QString playerctl(const QStringList &arguments)
{
    QProcess process;
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral("playerctl"),
                  QStringList { QStringLiteral("--player=TheQuillfen") } + arguments);
    if (!finished.wait(10000))
        return QStringLiteral("<playerctl did not finish: %1>").arg(process.errorString());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A request to the root interface (Raise, Quit).
inline QDBusMessage rootRequest(const QString &method)
{
    return QDBusMessage::createMethodCall(Mpris::ServiceName, Mpris::ObjectPath,
                                          QStringLiteral("org.mpris.MediaPlayer2"), method);
}

// A request to the player interface (Next, Seek, OpenUri, ...).
inline QDBusMessage playerRequest(const QString &method)
{
    return QDBusMessage::createMethodCall(Mpris::ServiceName, Mpris::ObjectPath,
                                          Mpris::PlayerInterface, method);
}

// Sends `count` requests of `method` without waiting for any answer, as a held
// media key or a script does.
inline void sendBurst(const QString &method, int count)
{
    const QDBusMessage request = playerRequest(method);
    for (int i = 0; i < count; ++i)
        QDBusConnection::sessionBus().send(request);
}

// A question sent behind everything this process sent the player before: the bus
// keeps one sender's messages in order, so once it is answered the player has
// handled all of them. Spin the event loop until it finishes: the player may be
// this very process.
inline QDBusPendingCall askAfterTheRest()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        Mpris::ServiceName, Mpris::ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << Mpris::PlayerInterface << QStringLiteral("PlaybackStatus");
    return QDBusConnection::sessionBus().asyncCall(get);
}
