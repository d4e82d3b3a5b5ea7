#pragma once

// The faults of the simulated bridge that are numbered by D2XX call: it counts the calls and
// tells, at the start of each, whether the device is still there and whether the chip has gone
// silent. The fault texts that set them are parsed in bridge_faults.h. A D2XX library takes
// calls from any thread (the device list is asked while the update's worker drives the
// channel), so the count and the unplug are atomic.

#include "sim/bridge_faults.h"

#include <atomic>
#include <cstdint>

class CBridgeCallFaults {
public:
    explicit CBridgeCallFaults(const SimBridgeFaults& faults)
        : m_nUnplugAtCall(faults.nUnplugAtCall), m_nSilentFromCall(faults.nSilentFromCall)
    {}

    // Counts one call; false when the device is gone from this call on.
    bool BeginCall()
    {
        const uint64_t nCall = ++m_nCalls;
        if (m_nUnplugAtCall != 0 && nCall >= m_nUnplugAtCall)
            m_bUnplugged = true;
        return !m_bUnplugged;
    }
    // Whether the chip sends no answer bytes from the call just begun on.
    bool IsSilent() const { return m_nSilentFromCall != 0 && m_nCalls >= m_nSilentFromCall; }

    // The display is gone from now on, whatever the count.
    void Unplug() { m_bUnplugged = true; }
    uint64_t Calls() const { return m_nCalls; }

private:
    const uint64_t m_nUnplugAtCall;
    const uint64_t m_nSilentFromCall;
    std::atomic<uint64_t> m_nCalls{0};
    std::atomic<bool> m_bUnplugged{false};
};
