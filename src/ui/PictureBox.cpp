#include "ui/PictureBox.h"

#include "ui/ClickFilter.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    // A picture box is a stop in the window's Tab order, and a click focuses it.
    setFocusPolicy(Qt::StrongFocus);
    connect(new ClickFilter(this), &ClickFilter::clicked, this, &PictureBox::clicked);
}

void PictureBox::setPicture(const Picture &picture)
{
    m_picture = picture;
    update();
}

QPixmap PictureBox::pictureAt(qreal scale)
{
    const QPixmap &plain = m_picture.pixmap();
    const QString &doubleSizeSource = m_picture.doubleSizeSource();
    if (scale <= 1 || doubleSizeSource.isEmpty() || plain.isNull())
        return plain;
    if (m_sharpSource != doubleSizeSource || m_sharpScale != scale) {
        QImage sharp(doubleSizeSource);
        if (sharp.size() != plain.size() * 2)
            return plain;
        // Above 2 the painter enlarges it like anything else on such a screen;
        // below, it is made smaller here, once, with every pixel of it counted.
        const qreal fitted = std::min<qreal>(scale, 2);
        if (fitted < 2)
            sharp = sharp.scaled((QSizeF(plain.size()) * fitted).toSize(), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        sharp.setDevicePixelRatio(fitted);
        m_sharp = QPixmap::fromImage(sharp);
        m_sharpSource = doubleSizeSource;
        m_sharpScale = scale;
    }
    return m_sharp;
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap shown = pictureAt(devicePixelRatioF());
    if (!shown.isNull())
        painter.drawPixmap(0, 0, shown);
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
