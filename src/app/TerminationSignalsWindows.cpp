#include "app/TerminationSignals.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <atomic>

#include <windows.h>

namespace {

// How long a closing console, a log-off or a shut-down waits for the window to
// close: the system ends the process about five seconds after it asked.
constexpr DWORD CleanUpWaitMs = 4000;

QPointer<TerminationSignals> g_receiver;
std::atomic<bool> g_signalled { false };
HANDLE g_cleanedUp = nullptr;

// On the UI thread: passes the request on, once. The window's clean-up has run
// when this returns.
void deliver(TerminationSignals *receiver, int event)
{
    if (receiver)
        QMetaObject::invokeMethod(receiver, "pass", Qt::DirectConnection, Q_ARG(int, event));
    if (g_cleanedUp)
        ::SetEvent(g_cleanedUp);
}

// The system runs this on a thread of its own. For Ctrl+C and Ctrl+Break the
// window closes in its own time; for a closing console, a log-off or a
// shut-down the process ends as soon as this returns, so it waits for the
// clean-up first.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (g_signalled.exchange(true))
        return TRUE;
    TerminationSignals *receiver = g_receiver.data();
    if (!receiver)
        return FALSE;
    QMetaObject::invokeMethod(
        receiver, [receiver, event] { deliver(receiver, int(event)); }, Qt::QueuedConnection);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && g_cleanedUp)
        ::WaitForSingleObject(g_cleanedUp, CleanUpWaitMs);
    return TRUE;
}

// A window program gets no console event at log-off and shut-down but
// WM_ENDSESSION, after which the system ends it: the clean-up runs right there.
class EndSessionFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam && !g_signalled.exchange(true))
            deliver(g_receiver.data(), int(WM_ENDSESSION));
        // Qt's own handling goes on.
        return false;
    }
};

EndSessionFilter g_endSessionFilter;

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    g_receiver = this;
    g_cleanedUp = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(&g_endSessionFilter);
}

TerminationSignals::~TerminationSignals()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(&g_endSessionFilter);
    // Still handled, not back to the default: a request during the rest of the
    // teardown must not end the process before the lock and socket are gone.
    g_signalled = true;
    g_receiver = nullptr;
}

void TerminationSignals::pass(int signalNumber)
{
    m_received = true;
    emit received(signalNumber);
}
