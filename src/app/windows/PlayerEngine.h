#pragma once

#include "playback/MediaFoundationPlayer.h"

// The engine the player plays through on this platform, as the composition
// root and its tests know it.
using PlayerEngine = MediaFoundationPlayer;
