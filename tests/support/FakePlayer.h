#pragma once

#include "playback/MediaPlayer.h"

#include <QFileInfo>
#include <QStringList>

#include <utility>

// A deterministic player for logic tests: records every call by name and reports
// whatever position, length and playback state the test sets. Like the real
// player it follows the requests it gets (play, pause, stop, seek) at once and
// says so with its signals; what the engine would find out later (a track's
// length) the test tells it with setLength().
class FakePlayer : public MediaPlayer
{
public:
    // Like the real player: a newly set file starts playing, ending the listener's
    // hold, but has no position until it is heard and no length until it is
    // decoded; a name that does not exist leaves the player stopped.
    void SetFileName(const QString &name) override
    {
        const QFileInfo file(name);
        calls << QStringLiteral("SetFileName:") + file.fileName();
        position = -1;
        heldByListener = false;
        if (std::exchange(length, -1) != -1)
            emit durationChanged(-1);
        setPlayback(file.isFile() ? Playback::Playing : Playback::Stopped);
    }
    double GetCurrentPosition() const override { return position; }
    void Play() override
    {
        calls << QStringLiteral("Play");
        setPlayback(Playback::Playing);
    }
    void Stop() override
    {
        calls << QStringLiteral("Stop");
        setPlayback(Playback::Stopped);
    }
    bool IsHeldByListener() const override { return heldByListener; }
    bool IsStarting() const override { return starting; }

    double duration() const override { return length; }
    Playback playback() const override { return state; }
    void listenerPlay() override
    {
        calls << QStringLiteral("listenerPlay");
        heldByListener = false;
        setPlayback(Playback::Playing);
    }
    void listenerPause() override
    {
        calls << QStringLiteral("listenerPause");
        heldByListener = true;
        setPlayback(Playback::Paused);
    }
    void listenerStop() override
    {
        calls << QStringLiteral("listenerStop");
        heldByListener = true;
        setPlayback(Playback::Stopped);
    }
    void seek(double seconds) override
    {
        calls << QStringLiteral("seek:%1").arg(seconds);
        position = seconds;
        emit seeked(seconds);
    }
    void setVolume(int percent) override { calls << QStringLiteral("setVolume:%1").arg(percent); }

    // The state the engine would reach, announced as the engine announces it.
    void setPlayback(Playback playback)
    {
        if (std::exchange(state, playback) != playback)
            emit playbackChanged();
    }
    // The loaded file's length, as the decoder would come to know it.
    void setLength(double seconds)
    {
        if (std::exchange(length, seconds) != seconds)
            emit durationChanged(seconds);
    }

    QStringList takeCalls() { return std::exchange(calls, {}); }

    QStringList calls;
    double position = -1;
    double length = -1;
    Playback state = Playback::Stopped;
    bool heldByListener = false;
    // Loaded but not yet heard, as the test says.
    bool starting = false;
};
