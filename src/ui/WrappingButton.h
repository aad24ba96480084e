#pragma once

#include <QPushButton>

// A push button whose caption wraps at word boundaries onto further lines when it is
// wider than the button, instead of being cut off at both ends.
class WrappingButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};
