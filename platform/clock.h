#pragma once

#include <chrono>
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
    void Sleep(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }

    static CSystemClock& Instance()
    {
        static CSystemClock clock;
        return clock;
    }
};
