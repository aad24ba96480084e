#include "app/WaylandFrame.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>
#include <QWindow>

namespace {

// Installed: the plugin directory in the library directory, as seen from the
// executable's. In the build tree: a directory beside the executable.
const char *const PluginDirectories[] = { QUILLFEN_PLUGIN_DIRECTORY, "quillfen-plugins" };

QWidget *widgetOf(const QWindow *window)
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *widget : windows) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

} // namespace

WaylandFrame::WaylandFrame(QObject *parent)
    : QObject(parent)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const QDir executable(QCoreApplication::applicationDirPath());
    for (const char *relative : PluginDirectories) {
        const QString directory = QDir::cleanPath(executable.filePath(QLatin1String(relative)));
        if (QFileInfo::exists(directory + QLatin1String("/wayland-decoration-client"))) {
            // Put first: Qt takes the first frame plugin it finds.
            QCoreApplication::addLibraryPath(directory);
            m_pluginDirectory = directory;
            break;
        }
    }
    qApp->installEventFilter(this);
}

bool WaylandFrame::eventFilter(QObject *watched, QEvent *event)
{
    // What the compositor sets arrives as a spontaneous change of the QWindow.
    if (event->type() != QEvent::WindowStateChange || !event->spontaneous()
        || !watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    QWidget *widget = widgetOf(window);
    if (!widget || window->minimumSize() != window->maximumSize())
        return false;
    const Qt::WindowStates taken = Qt::WindowMaximized | Qt::WindowFullScreen;
    const Qt::WindowStates states = window->windowStates();
    if (states & taken) {
        if (!m_held.contains(widget) && widget->updatesEnabled()) {
            widget->setUpdatesEnabled(false);
            m_held.append(widget);
        }
        window->setWindowStates(states & ~taken);
    } else if (m_held.removeAll(widget) > 0) {
        widget->setUpdatesEnabled(true);
    }
    return false;
}
