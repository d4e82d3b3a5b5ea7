#pragma once

#include "platform/clock.h"

#include <atomic>
#include <chrono>

// Time of the simulated display: it moves only when the host sleeps or the simulator charges
// a cost (a USB round trip, bits on the bus, a busy flash). Sleeping never blocks, so limits of
// seconds run in microseconds and a run still yields its modelled wall time.
class CVirtualClock final : public IClock {
public:
    std::chrono::microseconds Now() override { return std::chrono::microseconds(m_nNowUs.load()); }
    void Sleep(std::chrono::microseconds duration) override { Advance(duration); }

    void Advance(std::chrono::microseconds duration)
    {
        if (duration.count() > 0)
            m_nNowUs.fetch_add(duration.count());
    }

private:
    std::atomic<int64_t> m_nNowUs{0};
};
