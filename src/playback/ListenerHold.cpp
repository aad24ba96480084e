/*
 * Arms a pending end that see() completes at the first differing position; a new hold() cancels
 * it.
 */
#include "playback/ListenerHold.h"

void ListenerHold::hold()
{
    m_held = true;
    m_endPending = false;
}

void ListenerHold::end()
{
    m_held = false;
    m_endPending = false;
}

void ListenerHold::endOnceMovedFrom(double restingAt)
{
    m_restingAt = restingAt;
    m_endPending = true;
}

void ListenerHold::see(double position)
{
    if (m_endPending && position != m_restingAt)
        end();
}
