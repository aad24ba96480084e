#pragma once

#include <QElapsedTimer>

// Where playback would be in a file that plays without sound: the time runs on
// the monotonic clock from where it was started, stands while paused and moves
// where it is sent.
class SilentClock
{
public:
    // Runs from `seconds`, or rests there when `paused`.
    void start(double seconds, bool paused);
    void pause();
    void resume();
    void seek(double seconds);

    double position() const;
    bool isRunning() const { return m_running; }
    // Milliseconds until the position reaches `seconds`; 0 when it is there already.
    qint64 msUntil(double seconds) const;

private:
    double m_base = 0;
    QElapsedTimer m_since;
    bool m_running = false;
};
