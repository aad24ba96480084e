/*
 * Adds the time since the last start, resume or seek to a base position while running.
 */
#include "playback/SilentClock.h"

#include <algorithm>
#include <cmath>

void SilentClock::start(double seconds, bool paused)
{
    m_base = std::max(0.0, seconds);
    m_running = !paused;
    m_since.start();
}

void SilentClock::pause()
{
    // Taken before m_running is cleared, since position() would otherwise leave out the time just
    // run.
    m_base = position();
    m_running = false;
}

void SilentClock::resume()
{
    if (m_running)
        return;
    m_running = true;
    m_since.start();
}

void SilentClock::seek(double seconds)
{
    m_base = std::max(0.0, seconds);
    m_since.start();
}

double SilentClock::position() const
{
    return m_running ? m_base + double(m_since.nsecsElapsed()) / 1e9 : m_base;
}

qint64 SilentClock::msUntil(double seconds) const
{
    // Rounded up: 0.0004 s left gives 1 ms, not 0.
    return std::max<qint64>(0, qint64(std::ceil((seconds - position()) * 1000.0)));
}
