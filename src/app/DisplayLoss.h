#pragma once

#include <functional>

// When its connection to the display breaks (the X server gone, a fatal Wayland
// error), Qt ends the process on the spot: under X11 with exit(1) from inside
// the event loop, under Wayland with _exit(1) right after it says why. Neither
// closes the window, so the window's clean-up would never run. A guard runs
// `cleanUp` on either way out, once; the exit status stays Qt's failure.
class DisplayLoss
{
public:
    // Install after the QApplication: its message handler is the one passed on to.
    explicit DisplayLoss(std::function<void()> cleanUp);
    // From here on the program's own shut-down does the clean-up.
    ~DisplayLoss();
    DisplayLoss(const DisplayLoss &) = delete;
    DisplayLoss &operator=(const DisplayLoss &) = delete;
};
