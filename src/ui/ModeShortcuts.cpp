#include "ui/ModeShortcuts.h"

#include "playback/PlayerRules.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

ModeShortcuts::ModeShortcuts(QWidget &window, PlayerRules &rules)
    : QObject(&window)
{
    const struct
    {
        QKeySequence keys;
        void (PlayerRules::*command)();
    } shortcuts[] = {
        { QKeySequence(Qt::CTRL | Qt::Key_1), &PlayerRules::PlaySingleTrack },
        { QKeySequence(Qt::CTRL | Qt::Key_2), &PlayerRules::RepeatSingleTrack },
        { QKeySequence(Qt::CTRL | Qt::Key_3), &PlayerRules::PlayAlbum },
        { QKeySequence(Qt::CTRL | Qt::Key_4), &PlayerRules::RepeatAlbum },
    };
    for (const auto &entry : shortcuts) {
        auto *shortcut = new QShortcut(entry.keys, &window);
        // Also while the plea or a notice beside the window has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, &rules, entry.command);
    }
}
