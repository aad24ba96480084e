#pragma once

#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "tracks/TrackStore.h"

#include <QTemporaryDir>

#include <memory>

// The play-mode rules over a fake player and the real track store, whose
// scratch directory and fallback are temporary directories of their own.
class RulesFixture
{
public:
    RulesFixture() { start(); }

    bool isValid() const { return m_dir.isValid() && m_fallback.isValid(); }
    QString directory() const { return m_dir.path(); }

    // Rules that go on from `initial`, over the same player and store (and so
    // with whatever track is staged).
    void start(const PlayerState &initial = {})
    {
        m_rules.reset();
        m_rules = std::make_unique<PlayerRules>(m_player, m_store, initial);
    }

    FakePlayer &player() { return m_player; }
    TrackStore &store() { return m_store; }
    PlayerRules &rules() { return *m_rules; }
    const PlayerState &state() const { return m_rules->state(); }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_fallback;
    FakePlayer m_player;
    TrackStore m_store { m_dir.path(), m_fallback.path() };
    std::unique_ptr<PlayerRules> m_rules;
};
