#pragma once

#include "app/TheQuillfen.h"
#include "playback/GStreamerPlayer.h"
#include "playback/PlayerRules.h"
#include "tracks/TrackStore.h"

#include <QObject>

#include <memory>

class Mpris;

// The player put together: it creates the engine, the track store, the play-mode
// rules, the window with its keyboard shortcuts and, once playing, the desktop's
// media interface, and wires each of them to the others. Nothing else knows more
// than the parts it is handed.
class Application : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        GStreamerPlayer::Options player;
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
    // Offers the player on the session bus; after the first Play, which the bus
    // must not delay. False when there is no bus, or the name is taken (then it
    // is taken as soon as it frees).
    bool startMpris();
    // Removes the scratch file; run when the window closes and when this goes.
    void CleanUp();

    GStreamerPlayer &player() { return m_player; }
    TrackStore &store() { return m_store; }
    const PlayerRules &rules() const { return m_rules; }
    TheQuillfen &window() { return m_window; }

signals:
    // Something went wrong that the program cannot recover from; it is closing.
    void fatalError(const QString &message);

private:
    void fail(const QString &message);

    GStreamerPlayer m_player;
    TrackStore m_store;
    PlayerRules m_rules; // after m_player and m_store, which it uses
    TheQuillfen m_window; // after m_rules, which it shows
    std::unique_ptr<Mpris> m_mpris;
};
