#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// One attached monitor as the system's monitor list describes it.
struct MonitorRecord {
    // False only when the system says the monitor is inactive; a monitor whose state cannot be
    // read is not passed over for it.
    bool m_bActive = true;
    // The friendly name as the system hands it out: one element per character, the character
    // in the low 16 bits, possibly ended by a 0 element, possibly not. Empty optional when the
    // system gives no name (null, or not an array).
    std::optional<std::vector<uint32_t>> m_friendlyName;
};

// Where the attached monitors come from: WMI's WmiMonitorID on Windows, the DRM connectors'
// EDIDs on Linux, a list in the simulator.
class IMonitorSource {
public:
    // Calls visit once per attached monitor, in the system's order, until visit returns false
    // or the monitors run out. Returns false when the monitors could not be listed at all.
    virtual bool EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit) = 0;

protected:
    ~IMonitorSource() = default;
};
