/*
 * Binds Ctrl+1 to Ctrl+4 to the window's play-mode buttons by triggering their own click, so
 * keyboard and mouse share one path.
 */
#include "desktop/ModeShortcuts.h"

#include "app/TheQuillfen.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

ModeShortcuts::ModeShortcuts(TheQuillfen &window)
    : QObject(&window)
{
    // The digits do not follow the button numbers: Ctrl+3 clicks Command1.
    const struct
    {
        QKeySequence keys;
        QPushButton *command;
    } shortcuts[] = {
        { QKeySequence(Qt::CTRL | Qt::Key_1), window.Command2 },
        { QKeySequence(Qt::CTRL | Qt::Key_2), window.Command3 },
        { QKeySequence(Qt::CTRL | Qt::Key_3), window.Command1 },
        { QKeySequence(Qt::CTRL | Qt::Key_4), window.Command5 },
    };
    for (const auto &entry : shortcuts) {
        auto *shortcut = new QShortcut(entry.keys, &window);
        // Also while the appeal or a message box beside the window has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        // click() does nothing on a disabled button, so the shortcut is then dead too.
        connect(shortcut, &QShortcut::activated, entry.command, &QPushButton::click);
    }
}
