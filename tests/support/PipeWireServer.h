#pragma once

#include "support/ProcessControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

// A PipeWire server of the test's own, with its session manager, its
// PulseAudio service and one null sink that streams are linked to, all with a
// session bus of their own and everything in a temporary directory. Clients
// reach it through runtimeDirectory(), and as a PulseAudio server through
// pulseAddress().
class PipeWireServer
{
public:
    ~PipeWireServer() { stop(); }

    // What is not installed, as a reason to skip; empty when all is there.
    // tools/dev installs all of it.
    static QString missingTools()
    {
        for (const char *program :
             { "pipewire", "wireplumber", "pipewire-pulse", "pw-cli", "dbus-daemon" }) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
        }
        return {};
    }

    // Empty when the server runs with its sink; otherwise why not.
    QString start()
    {
        if (const QString missing = missingTools(); !missing.isEmpty())
            return missing;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary directory");
        QDir().mkpath(runtimeDirectory());
        QFile::setPermissions(runtimeDirectory(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));

        m_bus.setProcessChannelMode(QProcess::SeparateChannels);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    { QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address"),
                      // Its socket beside the server's own files, not in /tmp.
                      QStringLiteral("--address=unix:dir=") + m_dir.path() });
        if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(10000))
            return QStringLiteral("dbus-daemon did not start");
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();

        const QProcessEnvironment environment = serverEnvironment();
        for (QProcess *process : { &m_server, &m_manager, &m_pulse }) {
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::MergedChannels);
        }
        m_server.start(QStringLiteral("pipewire"), {});
        if (!m_server.waitForStarted(5000))
            return QStringLiteral("pipewire did not start: ") + m_server.errorString();
        if (!waitFor([this] { return QFile::exists(socketPath()); }))
            return QStringLiteral("pipewire made no socket: ")
                + QString::fromLocal8Bit(m_server.readAll().right(600));
        m_manager.start(QStringLiteral("wireplumber"), {});
        if (!m_manager.waitForStarted(5000))
            return QStringLiteral("wireplumber did not start: ") + m_manager.errorString();
        m_pulse.start(QStringLiteral("pipewire-pulse"), {});
        if (!m_pulse.waitForStarted(5000))
            return QStringLiteral("pipewire-pulse did not start: ") + m_pulse.errorString();
        if (!waitFor([this] { return QFile::exists(pulseSocket()); }))
            return QStringLiteral("pipewire-pulse made no socket");
        // The sink stays after the command that made it is gone.
        if (!pwCli({ QStringLiteral("create-node"), QStringLiteral("adapter"),
                     QStringLiteral("{ factory.name=support.null-audio-sink node.name=out "
                                    "media.class=Audio/Sink object.linger=true "
                                    "audio.position=[FL FR] }") }))
            return QStringLiteral("pipewire made no sink");
        // Streams are linked only once the session manager has seen the sink.
        if (!waitFor([this] {
                return pwCli({ QStringLiteral("ls"), QStringLiteral("Node") })
                    && m_lastOutput.contains("node.name = \"out\"")
                    && m_manager.state() == QProcess::Running;
            }))
            return QStringLiteral("the sink did not appear");
        QThread::msleep(500);
        if (m_manager.state() != QProcess::Running)
            return QStringLiteral("wireplumber ended: ")
                + QString::fromLocal8Bit(m_manager.readAll().right(600));
        return {};
    }

    // Where a client finds the server (PIPEWIRE_RUNTIME_DIR).
    QString runtimeDirectory() const { return m_dir.filePath(QStringLiteral("runtime")); }
    // What PULSE_SERVER must say to reach its PulseAudio service.
    QByteArray pulseAddress() const { return "unix:" + QFile::encodeName(pulseSocket()); }

    // The streams that play into the server now, one line each ("Stream/Output/Audio").
    QByteArray streams()
    {
        if (!pwCli({ QStringLiteral("ls"), QStringLiteral("Node") }))
            return {};
        QByteArray found;
        for (const QByteArray &line : m_lastOutput.split('\n')) {
            if (line.contains("media.class = \"Stream/Output/Audio\""))
                found += line.trimmed() + '\n';
        }
        return found;
    }

    // Ends the server at once, as a crashed sound server goes; its session
    // manager and PulseAudio service are left to notice.
    void kill() { killProcess(m_server); }

    void stop()
    {
        stopProcess(m_pulse);
        stopProcess(m_manager);
        stopProcess(m_server);
        stopProcess(m_bus);
    }

private:
    QString socketPath() const { return runtimeDirectory() + QStringLiteral("/pipewire-0"); }
    QString pulseSocket() const { return runtimeDirectory() + QStringLiteral("/pulse/native"); }

    QProcessEnvironment serverEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_dir.filePath(QStringLiteral("home"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
        environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtimeDirectory());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        environment.remove(QStringLiteral("DISPLAY"));
        return environment;
    }

    bool pwCli(const QStringList &arguments)
    {
        QProcess cli;
        cli.setProcessEnvironment(serverEnvironment());
        cli.start(QStringLiteral("pw-cli"), arguments);
        const bool ran = cli.waitForFinished(5000) && cli.exitStatus() == QProcess::NormalExit
            && cli.exitCode() == 0;
        m_lastOutput = cli.readAllStandardOutput();
        return ran;
    }

    template<typename Condition> static bool waitFor(Condition condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > 15000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_server;
    QProcess m_manager;
    QProcess m_pulse;
    QString m_busAddress;
    QByteArray m_lastOutput;
};
