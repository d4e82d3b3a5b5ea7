#pragma once

#include "dispfw/mpsse_link.h"
#include "platform/tracing_d2xx.h"
#include "sim/sim_display_bridge.h"
#include "sim/virtual_clock.h"
#include "sim/wire_trace.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh simulated display with its channel opened, as the device object leaves it, and a
// link over it. Faults are given before the display is built.
struct SimLinkFixture {
    explicit SimLinkFixture(const SimBridgeOptions& options = {})
        : bridge(clock, options), traced(bridge, trace), link(traced, clock)
    {
        hFtdi = bridge.OpenDisplayChannel();
        link.Bind(hFtdi);
        traceStart = trace.Lines().size();
    }

    // Trace lines since construction (or since the last Mark), without the looks at an
    // empty receive queue, whose number depends on timing alone.
    std::vector<std::string> Lines(bool bKeepEmptyPolls = false) const
    {
        std::vector<std::string> lines;
        const std::vector<std::string> all = trace.Lines();
        for (size_t i = traceStart; i < all.size(); ++i) {
            if (!bKeepEmptyPolls && all[i] == "queue-status 0")
                continue;
            lines.push_back(all[i]);
        }
        return lines;
    }
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& line : Lines())
            if (line.rfind("write ", 0) == 0)
                writes.push_back(line.substr(6));
        return writes;
    }
    void Mark() { traceStart = trace.Lines().size(); }

    CVirtualClock clock;
    CWireTrace trace;
    CSimDisplayBridge bridge;
    CTracingD2xx traced; // the bridge, each call recorded in trace
    CMpsseLink link;
    D2xxHandle hFtdi = nullptr;
    size_t traceStart = 0;
};

inline SimBridgeOptions WithFaults(std::initializer_list<const char*> faultTexts)
{
    SimBridgeOptions options;
    std::string error;
    for (const char* faultText : faultTexts) {
        if (!ParseBridgeFault(faultText, options, error))
            throw std::invalid_argument(error);
    }
    return options;
}
