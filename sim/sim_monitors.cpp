/*
 * Keeps a list of monitor records and hands them to a visitor in insertion order, stopping when
 * the visitor returns false; the constructor seeds one active display, and the list-failure flag
 * makes enumeration fail outright.
 */
#include "sim/sim_monitors.h"

#include <utility>

CSimMonitors::CSimMonitors()
{
    Add(L"VQ Display");
}

bool CSimMonitors::EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit)
{
    if (m_bListFails)
        return false;
    for (const MonitorRecord& monitor : m_monitors) {
        if (!visit(monitor))
            break;
    }
    // Returns true even when the visitor stopped early; only the list-failure flag yields false.
    return true;
}

void CSimMonitors::Add(std::wstring_view name, bool bActive)
{
    MonitorRecord monitor;
    monitor.m_bActive = bActive;
    std::vector<uint32_t> elements;
    for (wchar_t ch : name)
        elements.push_back(static_cast<uint32_t>(ch) & 0xFFFF);
    elements.push_back(0);
    monitor.m_friendlyName = std::move(elements);
    m_monitors.push_back(std::move(monitor));
}

void CSimMonitors::Add(MonitorRecord monitor)
{
    m_monitors.push_back(std::move(monitor));
}
