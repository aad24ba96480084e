#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>

// A PulseAudio server of the test's own, with one null sink whose monitor can be
// recorded: a real audio path on a machine without a sound card. Everything it
// makes lives in a temporary directory; nothing reaches the caller's runtime
// directory or home.
class PulseServer
{
public:
    ~PulseServer() { stop(); }

    // Empty when the server runs; otherwise why not (the test then skips).
    QString start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (daemon.isEmpty())
            return QStringLiteral("pulseaudio is not installed (package pulseaudio)");
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            return QStringLiteral("parec is not installed (package pulseaudio-utils)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary directory");
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(daemon,
                       { QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                         QStringLiteral("--system=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                         QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=out"),
                         QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=")
                             + socketPath() });
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socketPath()) && waited.elapsed() < 10000
               && m_daemon.state() == QProcess::Running)
            QThread::msleep(20);
        if (!QFileInfo::exists(socketPath())) {
            const QString output = QString::fromLocal8Bit(m_daemon.readAll());
            stop();
            return QStringLiteral("pulseaudio did not open its socket: ") + output;
        }
        return {};
    }

    // What PULSE_SERVER must say to reach this server.
    QByteArray address() const { return "unix:" + QFile::encodeName(socketPath()); }

    // Ends the server at once, as a crashed or removed sound server would go.
    void kill()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            kill();
    }

    // Records `milliseconds` of what the null sink plays, with the event loop
    // running, and returns the loudest sample heard, 0..1 (-1: nothing recorded
    // within ten seconds). A fresh server can take a second to deliver the first.
    double loudestOf(int milliseconds)
    {
        QProcess recorder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(address()));
        recorder.setProcessEnvironment(environment);
        recorder.start(QStringLiteral("parec"),
                       { QStringLiteral("--device=out.monitor"),
                         QStringLiteral("--latency-msec=50"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                         QStringLiteral("--channels=2") });
        if (!recorder.waitForStarted(5000))
            return -1;
        const qsizetype wanted = qsizetype(milliseconds) * 44100 / 1000 * 4;
        QByteArray bytes;
        QEventLoop loop;
        QObject::connect(&recorder, &QProcess::readyReadStandardOutput, &loop, [&] {
            bytes += recorder.readAllStandardOutput();
            if (bytes.size() >= wanted)
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        recorder.terminate();
        recorder.waitForFinished(5000);
        if (bytes.size() < wanted)
            return -1;
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.constData() + i, sizeof sample);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return double(loudest) / 32768.0;
    }

private:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("native")); }

    QTemporaryDir m_dir;
    QProcess m_daemon;
};
