#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = { -1, -1 };
std::atomic<bool> g_signalled { false };
constexpr int HandledSignals[] = { SIGTERM, SIGINT, SIGHUP };

void onSignal(int signalNumber)
{
    // Only async-signal-safe work here: hand the first number over and return.
    // Later signals are absorbed: one close is already under way, and a flood
    // must neither fill the pipe nor kill the process half-way through it.
    if (g_signalled.exchange(true))
        return;
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // Ignored, not back to the default: a signal during the rest of the
    // teardown must not end the process before the lock and socket are gone.
    for (int signalNumber : HandledSignals)
        ::signal(signalNumber, SIG_IGN);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_signalPipe[1], &byte, 1) == 1)
        pass(byte);
}

void TerminationSignals::pass(int signalNumber)
{
    m_received = true;
    emit received(signalNumber);
}
