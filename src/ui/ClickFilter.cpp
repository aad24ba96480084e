#include "ui/ClickFilter.h"

#include <QMouseEvent>
#include <QWidget>

#include <utility>

ClickFilter::ClickFilter(QWidget *widget)
    : QObject(widget)
{
    widget->installEventFilter(this);
}

bool ClickFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = static_cast<QWidget *>(watched);
    // A disabled widget's own handlers never see the mouse, so it never clicks.
    if (!widget->isEnabled())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressed = true;
        return false;
    case QEvent::MouseButtonDblClick:
        // The first press already counted. Kept from the widget too: its default
        // handler would take this for a fresh press.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_pressed = false;
        event->accept();
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool pressed = std::exchange(m_pressed, false);
        if (pressed && widget->rect().contains(mouse->position().toPoint()))
            emit clicked();
        return false;
    }
    default:
        return false;
    }
}
