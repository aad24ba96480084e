/*
 * Binds four Ctrl+digit keys to four request signals through one table, each row pairing a key
 * with its signal.
 */
#include "ui/ModeShortcuts.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

ModeShortcuts::ModeShortcuts(QWidget &window)
    : QObject(&window)
{
    const struct
    {
        QKeySequence keys;
        void (ModeShortcuts::*request)();
    } shortcuts[] = {
        { QKeySequence(Qt::CTRL | Qt::Key_1), &ModeShortcuts::playSingleTrackRequested },
        { QKeySequence(Qt::CTRL | Qt::Key_2), &ModeShortcuts::repeatSingleTrackRequested },
        { QKeySequence(Qt::CTRL | Qt::Key_3), &ModeShortcuts::playAlbumRequested },
        { QKeySequence(Qt::CTRL | Qt::Key_4), &ModeShortcuts::repeatAlbumRequested },
    };
    for (const auto &entry : shortcuts) {
        auto *shortcut = new QShortcut(entry.keys, &window);
        // Also while the plea or a notice beside the window has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        // Signal to signal: the shortcut's activation emits the request itself, so no slot runs
        // between. The window is the parent of the shortcuts and of this object, so they go
        // together.
        connect(shortcut, &QShortcut::activated, this, entry.request);
    }
}
