#pragma once

#include "playback/MediaPlayer.h"

#include <QFileInfo>
#include <QStringList>

// A deterministic player for logic tests: records every call by name and reports
// whatever position the test sets.
class FakePlayer : public MediaPlayer
{
public:
    // Like the real player: a newly set file has no position until it plays.
    void SetFileName(const QString &name) override
    {
        calls << QStringLiteral("SetFileName:") + QFileInfo(name).fileName();
        position = -1;
    }
    double GetCurrentPosition() const override { return position; }
    void Play() override { calls << QStringLiteral("Play"); }
    void Stop() override { calls << QStringLiteral("Stop"); }
    bool IsHeldByListener() const override { return heldByListener; }

    QStringList takeCalls() { return std::exchange(calls, {}); }

    QStringList calls;
    double position = -1;
    bool heldByListener = false;
};
