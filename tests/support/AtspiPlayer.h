#pragma once

#include "support/DesktopSession.h"
#include "support/ProcessControl.h"
#include "support/TestFiles.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One object of the accessibility tree as support/atspi-probe tells it, with its
// path of child indexes from the application.
struct AtspiNode
{
    QJsonObject object;
    QString path;

    bool isNull() const { return object.isEmpty(); }
    QString name() const { return object[QLatin1String("name")].toString(); }
    QString role() const { return object[QLatin1String("role")].toString(); }
    QString description() const { return object[QLatin1String("description")].toString(); }
    double value() const { return object[QLatin1String("value")].toDouble(); }
    QString text() const { return object[QLatin1String("text")].toString(); }
    bool has(const char *state) const
    {
        return object[QLatin1String("states")].toArray().contains(QLatin1String(state));
    }
    // Where it shows on the screen.
    QRect extents() const
    {
        const QJsonArray e = object[QLatin1String("extents")].toArray();
        return e.size() == 4 ? QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt())
                             : QRect();
    }
    QJsonArray children() const { return object[QLatin1String("children")].toArray(); }
    // The keys of an action; null when there is no such action.
    QString actionKeys(const QString &action) const
    {
        for (const QJsonValue &entry : object[QLatin1String("actions")].toArray()) {
            if (entry[QLatin1String("name")].toString() == action)
                return entry[QLatin1String("keys")].toString(QLatin1String(""));
        }
        return QString();
    }

    // The first object of `role` and `name` at or under this one.
    AtspiNode find(const QString &role, const QString &name) const
    {
        if (this->role() == role && this->name() == name)
            return *this;
        const QJsonArray all = children();
        for (qsizetype i = 0; i < all.size(); ++i) {
            const AtspiNode child { all[i].toObject(),
                                    path.isEmpty() ? QString::number(i)
                                                   : path + u'/' + QString::number(i) };
            if (AtspiNode found = child.find(role, name); !found.isNull())
                return found;
        }
        return {};
    }

    int count(const QString &role) const
    {
        int found = this->role() == role ? 1 : 0;
        for (const QJsonValue &child : children())
            found += AtspiNode { child.toObject(), {} }.count(role);
        return found;
    }
};

// The real executable on a desktop of its own (DesktopSession) with the
// accessibility bus on, and what assistive technology finds of it. Needs a
// session bus of its own (the test runs under dbus-run-session).
//
//     AtspiPlayer m_player;                               // a member of the test
//     initTestCase: if (const QString why = m_player.startDesktop(); ...) QSKIP;
//                   QVERIFY2(m_player.ready(), qPrintable(m_player.error()));
//     init: QVERIFY(m_player.start());  cleanup: m_player.stop();
class AtspiPlayer
{
public:
    // Starts the accessibility bus and the desktop. A reason to skip when a part
    // cannot be had; an error otherwise goes to error() with a false start().
    QString startDesktop()
    {
        if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
            return missing;
        // The bindings live with the system's own Python, which a Python of a
        // developer's own, first on PATH, may not see.
        for (const QString &candidate :
             { QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3") }) {
            if (!candidate.isEmpty()
                && QProcess::execute(candidate,
                                     { QStringLiteral("-c"), QStringLiteral("import pyatspi") })
                    == 0) {
                m_python = candidate;
                break;
            }
        }
        if (m_python.isEmpty())
            return QStringLiteral("Needs python3 with pyatspi (package python3-pyatspi; tools/dev "
                                  "installs it)");
        if (!QDBusConnection::sessionBus().isConnected())
            return QStringLiteral(
                "Needs a session bus of its own (dbus-run-session, package dbus)");
        // Started on this session's bus by asking for its address (at-spi2-core).
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.a11y.Bus"));
        const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
        if (!address.isValid() || address.value().isEmpty())
            return QStringLiteral("The accessibility bus cannot start (package at-spi2-core; "
                                  "tools/dev installs it): ")
                + address.error().message();
        m_desktopStarted = m_desktop.start({ 1280, 800 }, true);
        if (!m_desktopStarted)
            m_error = m_desktop.error();
        return QString();
    }

    // The player, with a stand-in for the desktop's opener first on its PATH that
    // writes down what it was asked to open (recordPath()).
    bool start()
    {
        if (!m_desktopStarted)
            return failed(QStringLiteral("no desktop: ") + m_desktop.error());
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid() || !QDir(m_dir->path()).mkdir(QStringLiteral("bin")))
            return failed(QStringLiteral("no temporary directory"));
        QFile opener(m_dir->filePath(QStringLiteral("bin/xdg-open")));
        if (!opener.open(QIODevice::WriteOnly))
            return failed(QStringLiteral("cannot write the opener"));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$QUILLFEN_TEST_OPENED\"\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // This test's own session bus, where the accessibility bus is found.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("PATH"),
                           m_dir->filePath(QStringLiteral("bin")) + u':'
                               + qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("QUILLFEN_TEST_OPENED"), recordPath());
        m_player = std::make_unique<DesktopPlayer>(m_desktop, environment);
        return m_player->isRunning() || failed(m_player->state());
    }

    void stop()
    {
        if (m_values)
            stopProcess(*m_values);
        m_values.reset();
        m_player.reset();
        m_dir.reset();
    }

    // Whether startDesktop brought the desktop up.
    bool ready() const { return m_desktopStarted; }
    QString error() const { return m_error; }
    const DesktopSession &desktop() const { return m_desktop; }
    QString scratch() const { return m_player->filePath(scratchName()); }
    QString recordPath() const { return m_dir->filePath(QStringLiteral("opened.txt")); }

    // The application's tree; empty when the probe failed (it says why on stderr).
    AtspiNode tree() { return { probe({ QStringLiteral("tree") }), {} }; }
    AtspiNode node(const QString &role, const QString &name) { return tree().find(role, name); }
    bool act(const AtspiNode &node, const QString &action)
    {
        return !node.isNull()
            && probe({ QStringLiteral("act"), node.path, action })[QLatin1String("done")].toBool();
    }
    // The text-changed events of `seconds`, counted per "role|name" of their source.
    QJsonObject textChanges(int seconds)
    {
        return probe({ QStringLiteral("events"), QString::number(seconds) });
    }

    // Starts listening to every value the sliders report, for `seconds`; true
    // once it listens. reportedValues() then has them, in order.
    bool listenToValues(int seconds)
    {
        m_values = std::make_unique<QProcess>();
        endWithTheTest(*m_values);
        m_values->start(m_python,
                        { QStringLiteral(QUILLFEN_TEST_SUPPORT "/atspi-probe"),
                          QStringLiteral("values"), QString::number(seconds) });
        return QTest::qWaitFor(
                   [this] {
                       return m_values->canReadLine() || m_values->state() == QProcess::NotRunning;
                   },
                   Patience)
            && m_values->readLine().trimmed() == "ready";
    }
    QJsonArray reportedValues()
    {
        if (!m_values || !m_values->waitForFinished(Patience + 60000)) {
            qWarning("atspi-probe values did not finish");
            return {};
        }
        return QJsonDocument::fromJson(m_values->readAllStandardOutput()).array();
    }

    // Once the main window and the plea are on the bus; the plea closed through
    // its button's press action when `closePlea`.
    bool waitForWindows(bool closePlea)
    {
        const bool up = QTest::qWaitFor(
            [this] {
                const AtspiNode all = tree();
                return !all.find(QStringLiteral("frame"), MainTitle).isNull()
                    && !all.find(QStringLiteral("push button"), PleaButton).isNull();
            },
            30000);
        if (!up || !closePlea)
            return up;
        return act(node(QStringLiteral("push button"), PleaButton), QStringLiteral("Press"))
            && QTest::qWaitFor(
                   [this] { return node(QStringLiteral("dialog"), PleaTitle).isNull(); }, 10000);
    }

    // Gives the main window the keys, through the window manager.
    bool activateMain() const
    {
        const quint32 window = mainWindow();
        m_desktop.run(QStringLiteral("xdotool"),
                      { "windowactivate", "--sync", QString::number(window) });
        return QTest::qWaitFor([&] { return m_desktop.activeWindow() == window; }, 5000);
    }
    quint32 mainWindow() const
    {
        return m_desktop.windows(QStringLiteral("^The Quillfen - Amberlight")).value(0);
    }
    void key(const QString &name) const { m_desktop.key(name); }

    static inline const QString MainTitle
        = QStringLiteral("The Quillfen - Amberlight - " QUILLFEN_SITE_ADDRESS);
    static inline const QString PleaTitle = QStringLiteral("Please consider buying...");
    static inline const QString PleaButton = QStringLiteral("Preview Amberlight");

private:
    bool failed(const QString &message)
    {
        m_error = message;
        return false;
    }

    QJsonObject probe(const QStringList &arguments)
    {
        QProcess process;
        process.start(m_python,
                      QStringList { QStringLiteral(QUILLFEN_TEST_SUPPORT "/atspi-probe") }
                          + arguments);
        if (!process.waitForFinished(60000)) {
            killProcess(process);
            qWarning("atspi-probe %s did not finish", qPrintable(arguments.join(u' ')));
            return {};
        }
        if (process.exitCode() != 0)
            qWarning("atspi-probe %s: %s", qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }

    DesktopSession m_desktop;
    bool m_desktopStarted = false;
    QString m_python;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DesktopPlayer> m_player;
    std::unique_ptr<QProcess> m_values;
    static constexpr int Patience = 15000;
};
