#pragma once

#include "platform/monitor_source.h"

#include <string_view>
#include <vector>

// The monitors the simulated machine has attached. By default the display itself, active and
// named as it names itself; a test or the demo can take it away, deactivate it, add other
// monitors or make the list unreadable.
class CSimMonitors final : public IMonitorSource {
public:
    CSimMonitors();

    bool EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit) override;

    // Appends a monitor whose name array holds the characters of name and a 0 element after
    // them, as the system reports a name shorter than its buffer.
    void Add(std::wstring_view name, bool bActive = true);
    void Add(MonitorRecord monitor);
    void Clear() { m_monitors.clear(); }
    // When set, the list cannot be read at all, as when the system's query fails.
    void SetListFails(bool bFails) { m_bListFails = bFails; }

    std::vector<MonitorRecord>& Monitors() { return m_monitors; }

private:
    std::vector<MonitorRecord> m_monitors;
    bool m_bListFails = false;
};
