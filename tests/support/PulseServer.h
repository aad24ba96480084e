#pragma once

#include "support/ProcessControl.h"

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
#include <csignal>
#include <cstdint>
#include <cstring>

// A PulseAudio server of the test's own, with one null sink whose monitor can be
// recorded: a real audio path on a machine without a sound card. Everything it
// makes lives in a temporary directory; nothing reaches the caller's runtime
// directory or home. The server can be killed and started again on the same
// socket, as a restarted or late sound server is, and stopped (SIGSTOP) as a
// hung one is.
class PulseServer
{
public:
    ~PulseServer() { stop(); }

    // What is not installed for a sound server, as a reason to skip; empty when
    // everything is there. tools/dev installs all of it.
    static QString missingTools()
    {
        for (const char *program : { "pulseaudio", "pactl", "parec" }) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
                return QStringLiteral("%1 is not installed (package %2)")
                    .arg(QLatin1String(program),
                         QLatin1String(qstrcmp(program, "pulseaudio") == 0 ? "pulseaudio"
                                                                           : "pulseaudio-utils"));
        }
        return {};
    }

    // Empty when the server runs; otherwise why not (the test then skips or fails).
    // Again after kill(): a new server on the same socket.
    QString start()
    {
        if (const QString missing = missingTools(); !missing.isEmpty())
            return missing;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary directory");
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"),
                           m_dir.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // Started the same way for root (as on CI) and for a user: --system=no keeps
        // it a session server, the null sink plays nowhere, and the socket lets any
        // local client in without the cookie of a home directory.
        endWithTheTest(m_daemon);
        m_daemon.start(QStringLiteral("pulseaudio"),
                       { QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                         QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--disallow-exit=yes"), QStringLiteral("-n"),
                         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                         QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                         QStringLiteral("module-null-sink sink_name=out"), QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=")
                             + socketPath() });
        if (!m_daemon.waitForStarted(5000))
            return QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        QElapsedTimer waited;
        waited.start();
        while (!answers() && waited.elapsed() < 15000 && m_daemon.state() == QProcess::Running)
            QThread::msleep(50);
        if (!answers()) {
            const QString output = QString::fromLocal8Bit(m_daemon.readAll().right(600));
            stop();
            return QStringLiteral("pulseaudio did not answer: ") + output;
        }
        return {};
    }

    // The clients of this server's sink, one line each ("sink-inputs"), for a
    // test that asks who plays.
    QByteArray listShort(const char *what) const
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    { QStringLiteral("-s"), QString::fromLocal8Bit(address()),
                      QStringLiteral("list"), QStringLiteral("short"), QLatin1String(what) });
        pactl.waitForFinished(5000);
        return pactl.readAllStandardOutput();
    }

    // What PULSE_SERVER must say to reach this server.
    QByteArray address() const { return "unix:" + QFile::encodeName(socketPath()); }

    // Ends the server at once, as a crashed or removed sound server would go.
    void kill() { killProcess(m_daemon); }

    void stop()
    {
        resume(); // a stopped process would not see the request to end
        stopProcess(m_daemon);
    }

    // Stops the server (SIGSTOP) and lets it go on (SIGCONT): while stopped it
    // takes connections and answers nothing, as a hung server does.
    bool pause() { return signal(SIGSTOP); }
    bool resume() { return signal(SIGCONT); }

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
    bool signal(int number)
    {
        return m_daemon.state() == QProcess::Running
            && ::kill(pid_t(m_daemon.processId()), number) == 0;
    }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("native")); }

    bool answers() const
    {
        QProcess pactl;
        pactl.start(
            QStringLiteral("pactl"),
            { QStringLiteral("-s"), QString::fromLocal8Bit(address()), QStringLiteral("info") });
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit
            && pactl.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
};
