#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

// Draws a picture unscaled from its top-left corner; the rest of the box shows its
// background. Pictures are shared: assigning another box's picture shares the same
// image, so identity (QPixmap::cacheKey) tells which side is up.
//
// A picture may come with a drawing of itself at twice its size: on a screen that
// scales by more than 1 the box draws that one, sharp, in the same place and at
// the same size. It is read only when such a screen shows the box.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    const QPixmap &picture() const { return m_picture; }
    // Where the double-size drawing of the picture is read from; empty for none.
    const QString &doubleSizeSource() const { return m_doubleSizeSource; }
    void setPicture(const QPixmap &picture, const QString &doubleSizeSource = QString());

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The picture as a screen of `scale` device pixels to a pixel shows it best.
    QPixmap pictureAt(qreal scale);

    QPixmap m_picture;
    QString m_doubleSizeSource;
    // The double-size drawing, fitted to the scale it was last drawn at.
    QPixmap m_sharp;
    QString m_sharpSource;
    qreal m_sharpScale = 0;
};
