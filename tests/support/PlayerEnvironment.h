#pragma once

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

// The environment for starting the real executable from a test. Only one
// player runs per runtime directory, so each test that starts one gives it a
// runtime directory of its own: tests running side by side (ctest -j) then
// never find each other as "the running player". With `withBus` false the
// session bus address leads nowhere, so a developer's own desktop bus is never
// touched.
inline QProcessEnvironment playerEnvironment(const QString &runtimeDirectory, bool withBus = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory);
    if (!withBus)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=")
                               + QDir(runtimeDirectory).filePath(QStringLiteral("no-bus")));
    return environment;
}
