#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// On a Wayland desktop that leaves the frame to the program, Qt draws it from a
// plugin; its own offers minimise and maximise whatever the window asks. The
// player's windows keep one size, so the player brings a frame of its own
// (icon, caption, close box) and makes its plugin directory the first Qt looks
// in. Only this process looks there: nothing is set in the environment that a
// program the player starts (the browser behind a link) would inherit.
//
// A compositor may still maximise a window on its own (weston's Super+Shift+M),
// and a fixed-size window that answers with its own size ends the connection.
// While one of our fixed-size windows is held maximised or full-screen it draws
// nothing, so no frame of the wrong size reaches the compositor, and it asks
// for its normal state back at once.
class WaylandFrame : public QObject
{
    Q_OBJECT

public:
    // After the application object, before the first window is shown.
    explicit WaylandFrame(QObject *parent = nullptr);

    // The plugin directory in use; empty when there is none (not on Wayland,
    // or not found beside the executable).
    QString pluginDirectory() const { return m_pluginDirectory; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_pluginDirectory;
    // The windows that draw nothing until the compositor gives back their normal state.
    QList<QPointer<QWidget>> m_held;
};
