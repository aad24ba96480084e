#pragma once

#include <QObject>

class PlayerRules;
class QWidget;

// Keyboard reach of the four play-mode labels, in their on-screen order:
// Ctrl+1 "1", Ctrl+2 "1+", Ctrl+3 "A", Ctrl+4 "A+". A shortcut runs the same
// command as a click on its label.
class ModeShortcuts : public QObject
{
    Q_OBJECT

public:
    ModeShortcuts(QWidget &window, PlayerRules &rules);
};
