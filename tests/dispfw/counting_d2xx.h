#pragma once

#include "platform/forwarding_d2xx.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Passes every D2XX call on to another implementation and counts them; beforeCall, when set,
// sees the number of each call (from 1) before it is passed on, on the calling thread.
class CCountingD2xx final : public CForwardingD2xx {
public:
    explicit CCountingD2xx(ID2xx& inner) : CForwardingD2xx(inner) {}

    std::function<void(uint64_t nCall)> beforeCall;
    uint64_t Calls() const { return m_nCalls.load(); }
    uint64_t Closes() const { return m_nCloses.load(); }

    D2xxStatus Close(D2xxHandle h) override
    {
        ++m_nCloses;
        // Counted as a call on its way through Around.
        return CForwardingD2xx::Close(h);
    }

private:
    D2xxStatus Around(const CCall& call) override
    {
        Count();
        return call();
    }
    void Count()
    {
        const uint64_t n = ++m_nCalls;
        if (beforeCall)
            beforeCall(n);
    }

    std::atomic<uint64_t> m_nCalls{0};
    std::atomic<uint64_t> m_nCloses{0};
};
