#pragma once

#include <QString>

// What the program asks of its media player: a file name in, a position out,
// play and stop. Everything else (decoding, output, the listener's own controls)
// belongs to the implementation.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;

    // Opens the named file afresh at position 0, also when the name is unchanged.
    // A name that does not exist makes the player let go of the file it held,
    // without an error.
    virtual void SetFileName(const QString &name) = 0;
    // Seconds from the start of the loaded file; -1 when there is nothing to report.
    virtual double GetCurrentPosition() const = 0;
    // Starts playback of the loaded file.
    virtual void Play() = 0;
    // Halts playback; harmless when nothing plays.
    virtual void Stop() = 0;
    // True while the listener has paused or stopped playback with the player's own
    // controls, so that a resting position is not taken for a finished track.
    virtual bool IsHeldByListener() const = 0;
};
