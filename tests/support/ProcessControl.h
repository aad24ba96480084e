#pragma once

#include <QProcess>
#include <QString>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

// Ending the processes a test starts: the player itself, and the servers it
// needs. Every helper reaps what it ends, so that its process id cannot belong
// to another process while the test still holds it.

// Ties `process`, not yet started, to this test: should the test end without
// its clean-up (a crash, an abort, a kill), the kernel ends the process too,
// instead of leaving it to run on under init. A modifier set before is kept.
inline void endWithTheTest(QProcess &process)
{
    const pid_t test = ::getpid();
    const auto modifier = process.childProcessModifier();
    process.setChildProcessModifier([modifier, test] {
        if (modifier)
            modifier();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the line above took effect.
        if (::getppid() != test)
            ::_exit(127);
    });
}

// Ends `process` at once (SIGKILL): no close of its own runs. Nothing when it
// has ended already.
inline void killProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

// Asks `process` to end (SIGTERM), and kills it when it has not ended within
// `grace` milliseconds.
inline void stopProcess(QProcess &process, int grace = 5000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(grace))
        killProcess(process);
}

// Empty when the ended `process` exited by itself with `exitCode`; otherwise how
// it ended instead.
inline QString unexpectedExit(const QProcess &process, int exitCode = 0)
{
    if (process.state() != QProcess::NotRunning)
        return QStringLiteral("still running");
    if (process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("crashed: ") + process.errorString();
    if (process.exitCode() != exitCode)
        return QStringLiteral("exit code %1, not %2").arg(process.exitCode()).arg(exitCode);
    return {};
}

// Sends `signal` to the running `process` and waits up to `timeout` milliseconds
// for it to end. Empty when it then exited by itself with `exitCode`, as a
// player closing cleanly does; otherwise what went wrong.
inline QString endWithSignal(QProcess &process, int signal, int exitCode = 0, int timeout = 20000)
{
    if (process.state() != QProcess::Running)
        return QStringLiteral("not running when signal %1 was to be sent").arg(signal);
    if (::kill(pid_t(process.processId()), signal) != 0)
        return QStringLiteral("signal %1 could not be sent").arg(signal);
    if (!process.waitForFinished(timeout))
        return QStringLiteral("still running %1 ms after signal %2").arg(timeout).arg(signal);
    return unexpectedExit(process, exitCode);
}
