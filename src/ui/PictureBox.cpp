#include "ui/PictureBox.h"

#include "ui/ClickFilter.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    // A picture box is a stop in the window's Tab order, and a click focuses it.
    setFocusPolicy(Qt::StrongFocus);
    connect(new ClickFilter(this), &ClickFilter::clicked, this, &PictureBox::clicked);
}

void PictureBox::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_picture.isNull())
        painter.drawPixmap(0, 0, m_picture);
    if (hasFocus()) {
        // Inside the edge, where the picture would otherwise hide it.
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        focus.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    // From the keyboard as a button is pressed: Space, Enter or Return.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (!event->isAutoRepeat())
                emit clicked();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}
