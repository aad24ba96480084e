#include "ui/PictureBox.h"

#include "ui/ClickFilter.h"

#include <QPainter>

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
}
