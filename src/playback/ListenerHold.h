#pragma once

// Whether the listener has paused or stopped playback with the player's own
// controls. Pressing play ends the hold only once the position moves again, not
// at the click: a monitor tick in between would find the resting position
// unchanged and take the track for finished.
class ListenerHold
{
public:
    bool isHeld() const { return m_held; }
    // Play was pressed and the hold waits for the position to move.
    bool isEnding() const { return m_endPending; }

    void hold();
    void end();
    // The hold ends at the first position seen other than `restingAt`.
    void endOnceMovedFrom(double restingAt);
    void see(double position);

private:
    bool m_held = false;
    bool m_endPending = false;
    double m_restingAt = -1;
};
