#pragma once

#include "core/run_stop.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Time as the code that waits on the device sees it. The real clock is std::chrono; the
// simulated display substitutes virtual time so that second-long limits run in microseconds.
class IClock {
public:
    virtual std::chrono::microseconds Now() = 0;
    virtual void Sleep(std::chrono::microseconds duration) = 0;

protected:
    ~IClock() = default;
};

class CSystemClock final : public IClock {
public:
    std::chrono::microseconds Now() override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    // A sleep of a run ends as soon as the run is stopped: nothing waits out its pause after
    // an abort.
    void Sleep(std::chrono::microseconds duration) override
    {
        const std::stop_token stop = CurrentRunStopToken();
        if (!stop.stop_possible()) {
            std::this_thread::sleep_for(duration);
            return;
        }
        std::mutex mutex;
        std::condition_variable_any woken; // never notified: the stop is looked at per slice
        std::unique_lock<std::mutex> lock(mutex);
        // Compared in microseconds, so that no duration is widened past its range.
        const auto now = std::chrono::steady_clock::now();
        const auto room = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::time_point::max() - now);
        const auto deadline =
            duration >= room ? std::chrono::steady_clock::time_point::max() : now + duration;
        WaitUnlessStopped(woken, lock, stop, deadline, [] { return false; });
    }

    static CSystemClock& Instance()
    {
        static CSystemClock clock;
        return clock;
    }
};
