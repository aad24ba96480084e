#include "playback/BoundedCall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

std::atomic<int> g_waiting { 0 };

struct Call
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool givenUp = false;
    std::function<void()> work;
    std::function<void()> afterwards;
};

} // namespace

bool BoundedCall::Run(std::function<void()> work, std::function<void()> afterwards, int limitMs)
{
    auto call = std::make_shared<Call>();
    call->work = std::move(work);
    call->afterwards = std::move(afterwards);
    // Detached: a thread stuck on a server that never answers must not hold up
    // anything, not even the end of the program.
    std::thread([call] {
        call->work();
        // What the work held goes with it, not whenever this thread ends.
        call->work = nullptr;
        bool givenUp = false;
        {
            const std::lock_guard lock(call->mutex);
            call->done = true;
            givenUp = call->givenUp;
        }
        call->finished.notify_all();
        if (givenUp) {
            call->afterwards();
            --g_waiting;
        }
    }).detach();

    std::unique_lock lock(call->mutex);
    if (call->finished.wait_for(lock, std::chrono::milliseconds(limitMs),
                                [&call] { return call->done; })) {
        call->afterwards = nullptr;
        return true;
    }
    call->givenUp = true;
    ++g_waiting;
    return false;
}

int BoundedCall::Waiting()
{
    return g_waiting.load();
}
