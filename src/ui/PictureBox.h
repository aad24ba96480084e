#pragma once

#include <QPixmap>
#include <QWidget>

// Draws a picture unscaled from its top-left corner; the rest of the box shows its
// background. Pictures are shared: assigning another box's picture shares the same
// image, so identity (QPixmap::cacheKey) tells which side is up.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    const QPixmap &picture() const { return m_picture; }
    void setPicture(const QPixmap &picture);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_picture;
};
