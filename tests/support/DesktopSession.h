#pragma once

#include "support/PlayerEnvironment.h"
#include "support/ProcessControl.h"
#include "support/PulseServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/resource.h>
#include <utility>

// A desktop of its own for the real executable, as a listener has one: an X
// server (Xvfb) with a window manager (openbox), which stacks, frames and focuses
// windows as offscreen and bare X servers do not, and on request a sound server
// (PulseAudio) that plays into a null sink. Everything lives in a temporary
// directory and ends with the session; nothing of the caller's session is used.
//
//     DesktopSession desktop;
//     if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
//         QSKIP(qPrintable(missing));
//     QVERIFY2(desktop.start({1280, 800}, true), qPrintable(desktop.error()));
class DesktopSession
{
public:
    DesktopSession() = default;
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;
    ~DesktopSession() { stop(); }

    // What is not installed for a session (with sound), as a reason to skip; empty
    // when everything is there. tools/dev installs all of it.
    static QString missingTools(bool sound)
    {
        QStringList missing;
        const auto need = [&missing](const char *program, const char *package) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                missing << QStringLiteral("%1 (package %2)").arg(program, package);
        };
        need("Xvfb", "xvfb");
        need("openbox", "openbox");
        need("xdotool", "xdotool");
        need("xprop", "x11-utils");
        need("xwininfo", "x11-utils");
        need("import", "imagemagick");
        if (sound) {
            if (const QString reason = PulseServer::missingTools(); !reason.isEmpty())
                missing << reason;
        }
        return missing.isEmpty() ? QString()
                                 : QStringLiteral("Needs a desktop to test on; missing: ")
                + missing.join(QStringLiteral(", ")) + QStringLiteral(" (tools/dev installs them)");
    }

    // Starts the X server on a screen of `screen` pixels, its window manager and,
    // with `sound`, the sound server. False, with error(), when one does not come up.
    bool start(QSize screen, bool sound)
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary directory"));
        if (!startX(screen) || !startWindowManager() || (sound && !startSound()))
            return false;
        return true;
    }

    void stop()
    {
        // The window manager and the sound server first: they are clients of the X server.
        m_sound.reset();
        for (auto *process : { m_windowManager.get(), m_x.get() }) {
            if (process)
                stopProcess(*process);
        }
    }

    // The X server goes away under its clients, the window manager with it. Told
    // to end, not killed: its clients lose their connection all the same, and it
    // takes its socket and lock file out of /tmp.
    void killDisplay()
    {
        if (m_x)
            stopProcess(*m_x);
        if (m_windowManager)
            stopProcess(*m_windowManager);
    }

    QString error() const { return m_error; }
    QString display() const { return m_display; }
    bool hasSound() const { return m_sound != nullptr; }
    // The session's sound server; null without sound.
    PulseServer *sound() const { return m_sound.get(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The environment for a player on this desktop, with `runtimeDirectory` as its
    // own. Without sound from this session the player finds no sound device at all.
    QProcessEnvironment playerEnvironment(const QString &runtimeDirectory) const
    {
        QProcessEnvironment environment = ::playerEnvironment(runtimeDirectory);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.remove(QStringLiteral("BROWSER")); // never the caller's own browser
        // Without sound from this session, an address where no server answers.
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           m_sound ? QString::fromLocal8Bit(m_sound->address())
                                   : QStringLiteral("unix:") + path(QStringLiteral("no-pulse")));
        // An ALSA configuration that defines no device: no sound card of the
        // machine the tests run on takes part.
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), path(QStringLiteral("alsa.conf")));
        environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
        return environment;
    }

    // Runs an X client (xdotool, xprop, xwininfo, import) on this display; its output.
    QByteArray run(const QString &program, const QStringList &arguments, bool *ok = nullptr) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(15000);
        if (!finished)
            killProcess(process);
        if (ok)
            *ok = finished && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0;
        return process.readAllStandardOutput();
    }

    // The visible top-level windows whose title matches `title` (a regular expression).
    QList<quint32> windows(const QString &title) const
    {
        QList<quint32> found;
        const QByteArray output
            = run(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--name", title });
        for (const QByteArray &line : output.split('\n'))
            if (const quint32 id = line.trimmed().toUInt())
                found << id;
        return found;
    }

    quint32 activeWindow() const
    {
        return run(QStringLiteral("xdotool"), { "getactivewindow" }).trimmed().toUInt();
    }

    // The managed windows from the bottom of the stack to the top.
    QList<quint32> stacking() const
    {
        QList<quint32> order;
        const QString output = QString::fromLatin1(
            run(QStringLiteral("xprop"), { "-root", "_NET_CLIENT_LIST_STACKING" }));
        static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
        for (const QRegularExpressionMatch &match : id.globalMatch(output))
            order << match.captured().mid(2).toUInt(nullptr, 16);
        return order;
    }

    // The window's client area on the screen (xdotool's own geometry counts the
    // frame twice under a reparenting window manager).
    QRect clientArea(quint32 window) const
    {
        const QString output = QString::fromLatin1(
            run(QStringLiteral("xwininfo"), { "-id", QString::number(window) }));
        const auto field = [&output](const char *name) {
            const QRegularExpression pattern(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)"));
            return pattern.match(output).captured(1).toInt();
        };
        return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                     field("Height"));
    }

    // The window with the frame its window manager drew around it.
    QRect frame(quint32 window) const
    {
        const QRect client = clientArea(window);
        const QString output = QString::fromLatin1(
            run(QStringLiteral("xprop"), { "-id", QString::number(window), "_NET_FRAME_EXTENTS" }));
        static const QRegularExpression extents(
            QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
        const QRegularExpressionMatch match = extents.match(output);
        if (!match.hasMatch())
            return client;
        return client.adjusted(-match.captured(1).toInt(), -match.captured(3).toInt(),
                               match.captured(2).toInt(), match.captured(4).toInt());
    }

    // What the screen shows in `area`, as PNG bytes.
    QByteArray screenshot(const QRect &area) const
    {
        return run(QStringLiteral("import"),
                   { "-window", "root", "-crop",
                     QStringLiteral("%1x%2+%3+%4")
                         .arg(area.width())
                         .arg(area.height())
                         .arg(area.x())
                         .arg(area.y()),
                     "png:-" });
    }

    // Real pointer and keys through the X server.
    void click(quint32 window, QPoint where, int count = 1) const
    {
        run(QStringLiteral("xdotool"),
            { "mousemove", "--window", QString::number(window), QString::number(where.x()),
              QString::number(where.y()), "click", "--repeat", QString::number(count), "--delay",
              "80", "1" });
    }
    void key(const QString &name) const { run(QStringLiteral("xdotool"), { "key", name }); }

private:
    bool failed(const QString &message)
    {
        m_error = message;
        return false;
    }

    std::unique_ptr<QProcess> startProcess(const QString &program, const QStringList &arguments,
                                           const QProcessEnvironment &environment)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(m_dir.path());
        process->setStandardErrorFile(path(QFileInfo(program).fileName() + QStringLiteral(".log")));
        endWithTheTest(*process);
        process->start(program, arguments);
        if (!process->waitForStarted())
            return nullptr;
        return process;
    }

    QString log(const QString &program) const
    {
        QFile file(path(program + QStringLiteral(".log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(600))
                                              : QString();
    }

    // Waits for `ready` while `process` runs.
    static bool waitUntil(QProcess *process, const std::function<bool()> &ready)
    {
        for (int i = 0; i < 150; ++i) {
            if (ready())
                return true;
            if (process->state() != QProcess::Running)
                return false;
            QTest::qWait(100);
        }
        return false;
    }

    bool startX(QSize screen)
    {
        // -displayfd picks a free display and writes its number to our stdout.
        m_x = startProcess(QStringLiteral("Xvfb"),
                           { "-displayfd", "1", "-screen", "0",
                             QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                             "-dpi", "96", "-nolisten", "tcp" },
                           QProcessEnvironment::systemEnvironment());
        if (!m_x)
            return failed(QStringLiteral("Xvfb did not start"));
        if (!waitUntil(m_x.get(), [this] { return m_x->canReadLine(); }))
            return failed(QStringLiteral("Xvfb reported no display: ") + log("Xvfb"));
        bool ok = false;
        const int number = m_x->readLine().trimmed().toInt(&ok);
        if (!ok)
            return failed(QStringLiteral("Xvfb reported no display number"));
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }

    bool startWindowManager()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        // Its configuration and state from an empty home, the same on every machine.
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        QDir().mkpath(path(QStringLiteral("home")));
        // With many desktops starting side by side, openbox has been seen to end
        // at once with nothing in its log: it is given another start or two
        // before the desktop counts as failed.
        QString ended;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_windowManager
                = startProcess(QStringLiteral("openbox"), { "--sm-disable" }, environment);
            if (!m_windowManager)
                return failed(QStringLiteral("openbox did not start"));
            // Ready once it has announced itself on the root window.
            const bool ready = waitUntil(m_windowManager.get(), [this] {
                return run(QStringLiteral("xprop"), { "-root", "_NET_SUPPORTING_WM_CHECK" })
                    .contains("window id");
            });
            if (ready)
                return true;
            if (m_windowManager->state() == QProcess::Running)
                break; // running, but not taking the screen: another start won't help
            ended += QStringLiteral(" [ended: %1 %2]")
                         .arg(m_windowManager->exitStatus() == QProcess::CrashExit
                                  ? QStringLiteral("crashed, signal or status")
                                  : QStringLiteral("exit status"))
                         .arg(m_windowManager->exitCode());
            qWarning("openbox ended before it took the screen%s; starting it again",
                     qPrintable(ended));
        }
        return failed(QStringLiteral("openbox did not take the screen:") + ended + QLatin1Char(' ')
                      + log("openbox"));
    }

    bool startSound()
    {
        QFile alsa(path(QStringLiteral("alsa.conf")));
        if (!alsa.open(QIODevice::WriteOnly))
            return failed(QStringLiteral("cannot write the ALSA configuration"));
        alsa.close();

        m_sound = std::make_unique<PulseServer>();
        if (const QString why = m_sound->start(); !why.isEmpty()) {
            m_sound.reset();
            return failed(why);
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_error;
    QString m_display;
    std::unique_ptr<QProcess> m_x;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<PulseServer> m_sound;
};

// The real executable on a DesktopSession (or a WaylandSession), started from a
// directory of its own with a private runtime directory (mode 0700: Qt refuses
// any other and would fall back to one shared with every other player of the user).
class DesktopPlayer
{
public:
    // `extra` adds to the session's environment; `prepare` is given the player's
    // directory to set up before it starts. A `fileSizeLimit` above 0 caps every
    // file the player writes, as a full disk would; `limits` are set as `ulimit`
    // sets them (soft and hard).
    template<typename Session>
    explicit DesktopPlayer(const Session &desktop,
                           const QProcessEnvironment &extra = QProcessEnvironment(),
                           const std::function<void(const QString &)> &prepare = {},
                           rlim_t fileSizeLimit = 0,
                           const QList<std::pair<int, rlim_t>> &limits = {})
    {
        if (!m_dir.isValid() || !m_runtimeDir.isValid())
            return;
        if (prepare)
            prepare(m_dir.path());
        QProcessEnvironment environment = desktop.playerEnvironment(m_runtimeDir.path());
        for (const QString &name : extra.keys())
            environment.insert(name, extra.value(name));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(m_dir.path());
        QList<std::pair<int, rlim_t>> allLimits = limits;
        if (fileSizeLimit > 0)
            allLimits.append({ RLIMIT_FSIZE, fileSizeLimit });
        if (!allLimits.isEmpty()) {
            m_process.setChildProcessModifier([allLimits] {
                for (const auto &[resource, value] : allLimits) {
                    const struct rlimit limit = { value, value };
                    ::setrlimit(resource, &limit);
                }
            });
        }
        endWithTheTest(m_process);
        m_process.start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
        m_process.waitForStarted();
    }
    DesktopPlayer(const DesktopPlayer &) = delete;
    DesktopPlayer &operator=(const DesktopPlayer &) = delete;

    ~DesktopPlayer() { stopProcess(m_process, 10000); }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString directory() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QProcess &process() { return m_process; }

    // What a test says when a step times out.
    QString state() const
    {
        return isRunning()
            ? QStringLiteral("the player is running")
            : QStringLiteral("the player has ended with status %1").arg(m_process.exitCode());
    }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtimeDir; // created 0700
    QProcess m_process;
};
