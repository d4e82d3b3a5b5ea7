#include "app/monitor_detection.h"

std::wstring MonitorFriendlyName(const std::vector<uint32_t>& friendlyName)
{
    std::wstring name;
    for (uint32_t nElement : friendlyName) {
        // Only the low 16 bits carry the character; a 0 character ends the name as it would
        // end a C string, whatever the upper bits hold.
        const wchar_t ch = static_cast<wchar_t>(nElement & 0xFFFF);
        if (ch == 0 || name.size() == kMonitorFriendlyNameMax)
            break;
        name.push_back(ch);
    }
    return name;
}

uint32_t FindMonitor(IMonitorSource& source)
{
    uint32_t nFound = 0;
    const bool bListed = source.EnumerateMonitors([&nFound](const MonitorRecord& monitor) {
        if (!monitor.m_bActive || !monitor.m_friendlyName)
            return true;
        const std::wstring name = MonitorFriendlyName(*monitor.m_friendlyName);
        if (name == kMonitorNameVqDisplay || name == kMonitorNameTavoKxpd) {
            nFound = 1;
            return false;
        }
        return true;
    });
    return bListed ? nFound : 0;
}
