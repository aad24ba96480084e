#pragma once

#include <functional>

// Work that may wait on the sound server without end (a stopped server answers
// nothing), run on a thread of its own so that the caller waits a bounded time.
class BoundedCall
{
public:
    // How long the caller waits for the sound server before taking it for failed.
    static constexpr int LimitMs = 2000;

    // Runs `work` on a new thread and waits up to `limitMs` for it. True when it
    // finished in time. Otherwise the caller must let go of everything `work`
    // uses: `afterwards` runs on that thread once `work` has returned, to release it.
    static bool Run(std::function<void()> work, std::function<void()> afterwards,
                    int limitMs = LimitMs);

    // How many calls that ran past their limit are still waiting: while one is,
    // the sound server is not answering, and asking it again would only wait again.
    static int Waiting();
};
