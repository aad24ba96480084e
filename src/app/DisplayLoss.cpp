#include "app/DisplayLoss.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::function<void()> g_cleanUp;
std::atomic<bool> g_armed { false };
QtMessageHandler g_previousHandler = nullptr;

void cleanUpOnce()
{
    if (!g_armed.exchange(false))
        return;
    std::fprintf(stderr, "TheQuillfen: the connection to the display is lost\n");
    g_cleanUp();
}

void passOn(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    // Qt's Wayland client says this of a broken connection or a protocol error,
    // and then calls _exit(1): this is the last moment anything runs.
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The Wayland connection")))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        cleanUpOnce();
        return;
    }
    // Said on Qt's Wayland thread while the UI thread may be staging a track:
    // the clean-up runs on the UI thread, after what it is doing, so that no
    // file is put in place behind it. Should the UI thread not come to it soon
    // (it may be waiting on the display itself), it runs here.
    auto done = std::make_shared<QSemaphore>(0);
    QMetaObject::invokeMethod(
        app,
        [done] {
            cleanUpOnce();
            done->release();
        },
        Qt::QueuedConnection);
    if (!done->tryAcquire(1, 1000))
        cleanUpOnce();
}

} // namespace

DisplayLoss::DisplayLoss(std::function<void()> cleanUp)
{
    g_cleanUp = std::move(cleanUp);
    g_armed = true;
    g_previousHandler = qInstallMessageHandler(passOn);
    static bool registered = false;
    if (!registered)
        registered = std::atexit(cleanUpOnce) == 0;
}

DisplayLoss::~DisplayLoss()
{
    g_armed = false;
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}
