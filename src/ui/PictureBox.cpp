#include "ui/PictureBox.h"

#include "ui/ClickFilter.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    // A picture box is a stop in the window's Tab order, and a click focuses it.
    setFocusPolicy(Qt::StrongFocus);
    connect(new ClickFilter(this), &ClickFilter::clicked, this, &PictureBox::clicked);
}

void PictureBox::setPicture(const QPixmap &picture, const QString &doubleSizeSource)
{
    m_picture = picture;
    m_doubleSizeSource = doubleSizeSource;
    update();
}

QPixmap PictureBox::pictureAt(qreal scale)
{
    if (scale <= 1 || m_doubleSizeSource.isEmpty() || m_picture.isNull())
        return m_picture;
    if (m_sharpSource != m_doubleSizeSource || m_sharpScale != scale) {
        QImage sharp(m_doubleSizeSource);
        if (sharp.size() != m_picture.size() * 2)
            return m_picture;
        // Above 2 the painter enlarges it like anything else on such a screen;
        // below, it is made smaller here, once, with every pixel of it counted.
        const qreal fitted = std::min<qreal>(scale, 2);
        if (fitted < 2)
            sharp = sharp.scaled((QSizeF(m_picture.size()) * fitted).toSize(),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        sharp.setDevicePixelRatio(fitted);
        m_sharp = QPixmap::fromImage(sharp);
        m_sharpSource = m_doubleSizeSource;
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
}
