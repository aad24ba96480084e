/*
 * Measures movement from the first valid position seen, not from zero.
 */
#include "playback/TrackStart.h"

#include <cmath>

void TrackStart::begin()
{
    m_waiting = true;
    m_first = -1;
    m_since.start();
}

void TrackStart::see(double position)
{
    if (!m_waiting || position < 0)
        return;
    // With 3.0 first, 3.4 keeps waiting; 3.5 ends it.
    if (m_first < 0)
        m_first = position;
    else if (std::abs(position - m_first) >= HeardSeconds)
        m_waiting = false;
}

bool TrackStart::isWaiting() const
{
    return m_waiting && !m_since.hasExpired(m_patienceMs);
}
