#include "desktop/DesktopPaths.h"

#include <QStandardPaths>
#include <QWidget>

namespace DesktopPaths {

QString RuntimeDirectory()
{
    // Qt checks that the directory belongs to the user and is private to them.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

void RaiseWindow(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace DesktopPaths
