#pragma once

#include <QObject>

class TheQuillfen;

// Keyboard reach of the four play-mode labels, in their on-screen order:
// Ctrl+1 "1", Ctrl+2 "1+", Ctrl+3 "A", Ctrl+4 "A+". A shortcut does exactly
// what a click on its label does.
class ModeShortcuts : public QObject
{
    Q_OBJECT

public:
    explicit ModeShortcuts(TheQuillfen &window);
};
