#pragma once

#include "playback/MediaPlayer.h"

#include <QFileInfo>
#include <QStringList>

// A deterministic player for logic tests: records every call by name and reports
// whatever position, length and playback state the test sets.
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

    double duration() const override { return length; }
    Playback playback() const override { return state; }
    void listenerPlay() override { calls << QStringLiteral("listenerPlay"); }
    void listenerPause() override { calls << QStringLiteral("listenerPause"); }
    void listenerStop() override { calls << QStringLiteral("listenerStop"); }
    void seek(double seconds) override { calls << QStringLiteral("seek:%1").arg(seconds); }
    void setVolume(int percent) override { calls << QStringLiteral("setVolume:%1").arg(percent); }

    QStringList takeCalls() { return std::exchange(calls, {}); }

    QStringList calls;
    double position = -1;
    double length = -1;
    Playback state = Playback::Stopped;
    bool heldByListener = false;
};
