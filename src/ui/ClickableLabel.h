#pragma once

#include <QLabel>

// A label that reports a click with the left button, for the mode labels and the
// site address.
class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickableLabel(const QString &text, QWidget *parent = nullptr,
                            Qt::WindowFlags flags = {});

signals:
    void clicked();
};
