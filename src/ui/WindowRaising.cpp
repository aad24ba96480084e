/*
 * Clears only the minimised bit, so a maximised window stays maximised, then shows, raises and
 * activates it.
 */
#include "ui/WindowRaising.h"

#include <QWidget>

namespace WindowRaising {

void Raise(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace WindowRaising
