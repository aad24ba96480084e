#pragma once

#include <QLabel>

// A label that reports a click with the left button, for the mode labels and the
// site address.
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A left press that a release may complete as a click.
    bool m_pressed = false;
};
