#pragma once

#include <QObject>
#include <QString>

// The whole seam between the program and an audio engine. The play-mode rules
// ask for a file name in, a position out, play and stop; the listener's own
// controls and the desktop's media interface ask for the rest. Decoding and the
// choice of output belong to the implementation.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    enum class Playback { Stopped, Paused, Playing };

    using QObject::QObject;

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
    // True from loading a file to play until its position has clearly moved on
    // (for ten seconds at most): a position that rests meanwhile is a slow start,
    // not an ending.
    virtual bool IsStarting() const = 0;

    // Length of the loaded file in seconds; -1 while none is known.
    virtual double duration() const = 0;
    virtual Playback playback() const = 0;

    // The listener's own requests, from the player's controls or from outside the
    // window (media keys, desktop panels).
    virtual void listenerPlay() = 0;
    virtual void listenerPause() = 0;
    virtual void listenerStop() = 0;
    // Moves playback of the loaded file to `seconds` from its start.
    virtual void seek(double seconds) = 0;
    // 0..100, on a perceptual (cubic) scale.
    virtual void setVolume(int percent) = 0;

signals:
    // Once, when no real audio device could be opened, or the one in use failed
    // or stopped answering, and playback goes on without sound.
    void audioUnavailable(const QString &detail);
    // Once, when after that a real audio device plays again.
    void audioRestored(const QString &detail);
    // The engine failed in a way the listener can't fix.
    void engineFailed(const QString &what);
    void playbackChanged();
    void durationChanged(double seconds);
    // A seek to `seconds` was asked of the engine.
    void seeked(double seconds);
};
