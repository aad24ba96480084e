#include "ui/ClickableLabel.h"

#include <QMouseEvent>

#include <utility>

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double-click is no click of its own: the first one
    // already counted. (The default would treat it as a fresh press.)
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool pressed = std::exchange(m_pressed, false);
    // A press that slides off before release is not a click.
    if (pressed && rect().contains(event->position().toPoint()))
        emit clicked();
}
