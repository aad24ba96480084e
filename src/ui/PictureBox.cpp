#include "ui/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    // A picture box is a stop in the window's Tab order, and a click focuses it.
    setFocusPolicy(Qt::StrongFocus);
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
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double-click is no click of its own: the first one
    // already counted. (The default would treat it as a fresh press.)
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool pressed = std::exchange(m_pressed, false);
    // A press that slides off before release is not a click.
    if (pressed && rect().contains(event->position().toPoint()))
        emit clicked();
}
