#pragma once

#include "support/PlayerEnvironment.h"
#include "support/ProcessControl.h"
#include "support/PulseServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A Wayland desktop of its own for the real executable: the weston compositor
// on its headless back end, where Qt draws the windows' title bars itself, and on
// request a sound server (PulseAudio) that plays into a null sink. Its socket and
// everything else live in a temporary directory and end with the session.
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
    static QString missingTools()
    {
        QStringList missing;
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
            missing << QStringLiteral("weston (package weston)");
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                               + QStringLiteral("/platforms/libqwayland-generic.so")))
            missing << QStringLiteral("Qt's Wayland platform (package qt6-wayland)");
        return missing.isEmpty() ? QString()
                                 : QStringLiteral("Needs a Wayland desktop to test on; missing: ")
                + missing.join(QStringLiteral(", ")) + QStringLiteral(" (tools/dev installs them)");
    }

    // Starts the compositor on an output of `screen` pixels and, with `sound`, the
    // sound server. False, with error(), when one does not come up.
    bool start(QSize screen, bool sound)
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
        m_compositor = std::make_unique<QProcess>();
        m_compositor->setProcessEnvironment(environment);
        m_compositor->setWorkingDirectory(m_dir.path());
        m_compositor->setProcessChannelMode(QProcess::MergedChannels);
        m_compositor->setStandardOutputFile(path(QStringLiteral("weston.log")));
        m_compositor->start(QStringLiteral("weston"),
                            { "--backend=headless-backend.so", "--use-pixman", "--no-config",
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
    }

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
    std::unique_ptr<QProcess> m_compositor;
    std::unique_ptr<PulseServer> m_sound;
};
