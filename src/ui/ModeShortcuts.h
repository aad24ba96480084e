#pragma once

#include <QObject>

class QWidget;

// Keyboard reach of the four play-mode labels, in their on-screen order:
// Ctrl+1 "1", Ctrl+2 "1+", Ctrl+3 "A", Ctrl+4 "A+". Each says which mode the
// listener asked for; whoever wires it runs the same command as a click on
// the label.
class ModeShortcuts : public QObject
{
    Q_OBJECT

public:
    explicit ModeShortcuts(QWidget &window);

signals:
    void playSingleTrackRequested();
    void repeatSingleTrackRequested();
    void playAlbumRequested();
    void repeatAlbumRequested();
};
