#pragma once

#include <QObject>

class QWidget;

// Finds the clicks of the left button on a widget: a press that a release
// inside the widget completes. The second press of a double-click is no click
// of its own, and a press that slides off before release is none either.
class ClickFilter : public QObject
{
    Q_OBJECT

public:
    // Watches `widget` and goes with it.
    explicit ClickFilter(QWidget *widget);

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A left press that a release may complete as a click.
    bool m_pressed = false;
};
