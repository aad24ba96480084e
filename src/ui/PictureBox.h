#pragma once

#include "ui/Picture.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

// Draws a picture unscaled from its top-left corner; the rest of the box shows its
// background. Pictures are shared: assigning another box's picture shares the same
// object, so identity (Picture::cacheKey) tells which side is up. A box that is
// never drawn never decodes its picture.
//
// A picture may come with a drawing of itself at twice its size: on a screen that
// scales by more than 1 the box draws that one, sharp, in the same place and at
// the same size. It is read only when such a screen shows the box.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    const Picture &picture() const { return m_picture; }
    void setPicture(const Picture &picture);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The picture as a screen of `scale` device pixels to a pixel shows it best.
    QPixmap pictureAt(qreal scale);

    Picture m_picture;
    // The double-size drawing, fitted to the scale it was last drawn at.
    QPixmap m_sharp;
    QString m_sharpSource;
    qreal m_sharpScale = 0;
};
