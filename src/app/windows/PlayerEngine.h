#pragma once

#include "playback/MediaFoundationPlayer.h"

// The engine the player plays through on this platform, as the composition
// root and its tests know it.
class PlayerEngine : public MediaFoundationPlayer
{
    Q_OBJECT

public:
    // Nothing to choose: Media Foundation plays through the system's output.
    struct Options
    {
    };

    explicit PlayerEngine(QObject *parent = nullptr, const Options & = {})
        : MediaFoundationPlayer(parent)
    {
    }
};
