#pragma once

#include "support/PlayerEnvironment.h"
#include "support/ProcessControl.h"
#include "support/PulseServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

// A Wayland desktop of its own for the real executable: the weston compositor
// on its headless back end, where Qt draws the windows' title bars itself, and on
// request a sound server (PulseAudio) that plays into a null sink. Its socket and
// everything else live in a temporary directory and end with the session.
//
// Nested, weston shows its screen in a window of an X server of its own (Xvfb)
// instead: what it draws can then be photographed, and xdotool's pointer and
// keys reach it as a listener's would.
//
//     WaylandSession wayland;
//     if (const QString missing = WaylandSession::missingTools(); !missing.isEmpty())
//         QSKIP(qPrintable(missing));
//     QVERIFY2(wayland.start({1280, 800}, true), qPrintable(wayland.error()));
//     DesktopPlayer player(wayland);
class WaylandSession
{
public:
    WaylandSession() = default;
    WaylandSession(const WaylandSession &) = delete;
    WaylandSession &operator=(const WaylandSession &) = delete;
    ~WaylandSession() { stop(); }

    // What is not installed for a session, as a reason to skip; empty when
    // everything is there. tools/dev installs all of it.
    static QString missingTools(bool nested = false)
    {
        QStringList missing;
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
            missing << QStringLiteral("weston (package weston)");
        if (nested) {
            for (const auto &[program, package] :
                 { std::pair { "Xvfb", "xvfb" }, std::pair { "xdotool", "xdotool" },
                   std::pair { "import", "imagemagick" } }) {
                if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                    missing << QStringLiteral("%1 (package %2)").arg(program, package);
            }
        }
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                               + QStringLiteral("/platforms/libqwayland-generic.so")))
            missing << QStringLiteral("Qt's Wayland platform (package qt6-wayland)");
        return missing.isEmpty() ? QString()
                                 : QStringLiteral("Needs a Wayland desktop to test on; missing: ")
                + missing.join(QStringLiteral(", ")) + QStringLiteral(" (tools/dev installs them)");
    }

    enum class Output { Headless, Nested };

    // Starts the compositor on an output of `screen` pixels and, with `sound`, the
    // sound server. False, with error(), when one does not come up.
    bool start(QSize screen, bool sound, Output output = Output::Headless)
    {
        if (!m_dir.isValid())
            return failed(QStringLiteral("no temporary directory"));
        const QString runtime = path(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(path(QStringLiteral("home")));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        QString backend = QStringLiteral("--backend=headless-backend.so");
        if (output == Output::Nested) {
            if (!startX(screen))
                return false;
            environment.insert(QStringLiteral("DISPLAY"), m_display);
            backend = QStringLiteral("--backend=x11-backend.so");
        }
        m_compositor = std::make_unique<QProcess>();
        m_compositor->setProcessEnvironment(environment);
        m_compositor->setWorkingDirectory(m_dir.path());
        m_compositor->setProcessChannelMode(QProcess::MergedChannels);
        m_compositor->setStandardOutputFile(path(QStringLiteral("weston.log")));
        m_compositor->start(QStringLiteral("weston"),
                            { backend, "--use-pixman", "--no-config",
                              QStringLiteral("--width=%1").arg(screen.width()),
                              QStringLiteral("--height=%1").arg(screen.height()),
                              "--socket=wayland-test", "--idle-time=0" });
        if (!m_compositor->waitForStarted())
            return failed(QStringLiteral("weston did not start"));
        m_socket = runtime + QStringLiteral("/wayland-test");
        const bool ready = QTest::qWaitFor(
            [this] {
                return QFileInfo(m_socket).exists() || m_compositor->state() != QProcess::Running;
            },
            15000);
        if (!ready || m_compositor->state() != QProcess::Running)
            return failed(QStringLiteral("weston did not take the screen: ") + log());
        if (sound) {
            QFile alsa(path(QStringLiteral("alsa.conf")));
            if (!alsa.open(QIODevice::WriteOnly))
                return failed(QStringLiteral("cannot write the ALSA configuration"));
            alsa.close();
            m_sound = std::make_unique<PulseServer>();
            if (const QString why = m_sound->start(); !why.isEmpty()) {
                m_sound.reset();
                return failed(why);
            }
        }
        return true;
    }

    void stop()
    {
        m_sound.reset();
        if (m_compositor)
            stopProcess(*m_compositor);
        if (m_x)
            stopProcess(*m_x);
    }

    // Nested only: runs an X client (xdotool, import) on the compositor's X
    // server; its output.
    QByteArray run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(15000))
            killProcess(process);
        return process.readAllStandardOutput();
    }

    // Nested only: what the compositor shows.
    QImage screenshot() const
    {
        return QImage::fromData(run(QStringLiteral("import"), { "-window", "root", "png:-" }),
                                "PNG");
    }

    // Nested only: the pointer and the keys, at a point of the compositor's screen.
    void click(QPoint where, int count = 1) const
    {
        run(QStringLiteral("xdotool"),
            { "mousemove", QString::number(where.x()), QString::number(where.y()), "click",
              "--repeat", QString::number(count), "--delay", "80", "1" });
    }
    void key(const QString &name) const { run(QStringLiteral("xdotool"), { "key", name }); }

    // The compositor goes away under its clients, as when it crashes.
    void killDisplay()
    {
        if (m_compositor)
            killProcess(*m_compositor);
    }

    QString error() const { return m_error; }
    PulseServer *sound() const { return m_sound.get(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The environment for a player on this desktop, with `runtimeDirectory` as its
    // own; the compositor's socket is named by its full path.
    QProcessEnvironment playerEnvironment(const QString &runtimeDirectory) const
    {
        QProcessEnvironment environment = ::playerEnvironment(runtimeDirectory);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.remove(QStringLiteral("BROWSER"));
        environment.insert(QStringLiteral("PULSE_SERVER"),
                           m_sound ? QString::fromLocal8Bit(m_sound->address())
                                   : QStringLiteral("unix:") + path(QStringLiteral("no-pulse")));
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), path(QStringLiteral("alsa.conf")));
        environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
        return environment;
    }

private:
    bool startX(QSize screen)
    {
        m_x = std::make_unique<QProcess>();
        m_x->setWorkingDirectory(m_dir.path());
        m_x->setStandardErrorFile(path(QStringLiteral("Xvfb.log")));
        endWithTheTest(*m_x);
        // -displayfd picks a free display and writes its number to our stdout.
        m_x->start(QStringLiteral("Xvfb"),
                   { "-displayfd", "1", "-screen", "0",
                     QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                     "-nolisten", "tcp" });
        if (!m_x->waitForStarted())
            return failed(QStringLiteral("Xvfb did not start"));
        if (!QTest::qWaitFor(
                [this] { return m_x->canReadLine() || m_x->state() != QProcess::Running; }, 15000)
            || !m_x->canReadLine())
            return failed(QStringLiteral("Xvfb reported no display"));
        bool ok = false;
        const int number = m_x->readLine().trimmed().toInt(&ok);
        if (!ok)
            return failed(QStringLiteral("Xvfb reported no display number"));
        m_display = QStringLiteral(":%1").arg(number);
        return true;
    }

    bool failed(const QString &message)
    {
        m_error = message;
        return false;
    }

    QString log() const
    {
        QFile file(path(QStringLiteral("weston.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(600))
                                              : QString();
    }

    QTemporaryDir m_dir;
    QString m_error;
    QString m_socket;
    QString m_display;
    std::unique_ptr<QProcess> m_x;
    std::unique_ptr<QProcess> m_compositor;
    std::unique_ptr<PulseServer> m_sound;
};
