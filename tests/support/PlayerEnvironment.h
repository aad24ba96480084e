#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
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

// Where Qt looks for a runtime directory in `temporary` (TMPDIR) when
// XDG_RUNTIME_DIR is unset or refused; a test plants someone else's there.
inline QString qtFallbackRuntimeDirectory(const QString &temporary)
{
    return temporary + QLatin1String("/runtime-")
        + qEnvironmentVariable("USER", QStringLiteral("root"));
}

// Variables of this process's own environment changed for as long as it lives,
// or until restore(): each goes back to what it was, set or not.
class EnvironmentOverride
{
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;
    ~EnvironmentOverride() { restore(); }

    void set(const char *name, const QByteArray &value)
    {
        save(name);
        qputenv(name, value);
    }

    void unset(const char *name)
    {
        save(name);
        qunsetenv(name);
    }

    void restore()
    {
        // Latest first, so a name saved twice ends as it was before the first.
        while (!m_saved.isEmpty()) {
            const Saved saved = m_saved.takeLast();
            if (saved.wasSet)
                qputenv(saved.name.constData(), saved.value);
            else
                qunsetenv(saved.name.constData());
        }
    }

private:
    struct Saved
    {
        QByteArray name;
        bool wasSet;
        QByteArray value;
    };

    void save(const char *name)
    {
        m_saved.append({ QByteArray(name), qEnvironmentVariableIsSet(name), qgetenv(name) });
    }

    QList<Saved> m_saved;
};
