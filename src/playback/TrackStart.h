#pragma once

#include <QElapsedTimer>

// A file loaded to play has not been heard yet: its position rests at -1 or at
// its start until the output takes the first sound, which on a busy machine
// can be later than two monitor ticks. A resting position then is a start, not
// an ending. The wait ends once the position has moved on by HeardSeconds, more
// than the clock carries a position on without sound, or after `patienceMs`, so
// a file that never sounds is still moved past.
class TrackStart
{
public:
    static constexpr int DefaultPatienceMs = 10'000;
    static constexpr double HeardSeconds = 0.5;

    explicit TrackStart(int patienceMs = DefaultPatienceMs)
        : m_patienceMs(patienceMs)
    {
    }

    // A file was loaded to play from its start.
    void begin();
    // Nothing is loaded any more.
    void end() { m_waiting = false; }
    // A position read from the player; -1 when it had none.
    void see(double position);
    bool isWaiting() const;

private:
    int m_patienceMs;
    bool m_waiting = false;
    double m_first = -1;
    QElapsedTimer m_since;
};
