#pragma once

#include "PlayerEngine.h"
#include "app/TheQuillfen.h"
#include "playback/PlayerRules.h"
#include "tracks/TrackStore.h"

#include <QObject>

#include <memory>

// The player put together: it creates the engine, the track store, the play-mode
// rules, the window with its keyboard shortcuts and, once playing, the desktop's
// media controls, and wires each of them to the others. Nothing else knows more
// than the parts it is handed.
class Application : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        PlayerEngine::Options player;
        // Empty: the current directory, and the user's runtime directory as fallback.
        QString scratchDirectory;
        QString fallbackDirectory;
        TickIntervals ticks;
    };

    explicit Application(const Options &options = {});
    ~Application() override;

    // The start-up sequence. False, with a message naming what failed, when the
    // program cannot run at all (a missing resource, an engine that won't start).
    bool Load(QString *error);
    // Offers the player to the desktop's media controls (MPRIS 2 on the session
    // bus; the media keys on Windows); after the first Play, which they must not
    // delay. False when they cannot be had now: no bus, or the name or the keys
    // taken by another program (the name is then taken as soon as it frees).
    bool startMediaControls();
    // Removes the scratch file; run when the window closes and when this goes.
    void CleanUp();

    PlayerEngine &player() { return m_player; }
    TrackStore &store() { return m_store; }
    const PlayerRules &rules() const { return m_rules; }
    TheQuillfen &window() { return m_window; }

signals:
    // Something went wrong that the program cannot recover from; it is closing.
    void fatalError(const QString &message);

private:
    void fail(const QString &message);

    PlayerEngine m_player;
    TrackStore m_store;
    PlayerRules m_rules; // after m_player and m_store, which it uses
    TheQuillfen m_window; // after m_rules, which it shows
    std::unique_ptr<QObject> m_mediaControls;
};
