#pragma once

#include "playback/PlayerRules.h"
#include "support/FakePlayer.h"
#include "tracks/TrackStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The play-mode rules over a fake player and the real track store, whose
// scratch directory and fallback are temporary directories of their own. A
// test class derives from it and calls setUpRules() in init() and
// tearDownRules() in cleanup().
class RulesFixture
{
protected:
    void setUpRules()
    {
        m_parts = std::make_unique<Parts>();
        QVERIFY(m_parts->dir.isValid() && m_parts->fallback.isValid());
        restartRules();
    }

    void tearDownRules() { m_parts.reset(); }

    // Rules that go on from `initial`, over the same player and store (and so
    // with whatever track is staged).
    void restartRules(const PlayerState &initial = {})
    {
        m_parts->rules.reset();
        m_parts->rules = std::make_unique<PlayerRules>(m_parts->player, m_parts->store, initial);
    }

    QString directory() const { return m_parts->dir.path(); }
    FakePlayer &player() { return m_parts->player; }
    TrackStore &store() { return m_parts->store; }
    PlayerRules &rules() { return *m_parts->rules; }

private:
    struct Parts
    {
        QTemporaryDir dir;
        QTemporaryDir fallback;
        FakePlayer player;
        TrackStore store { dir.path(), fallback.path() };
        std::unique_ptr<PlayerRules> rules;
    };
    std::unique_ptr<Parts> m_parts;
};
