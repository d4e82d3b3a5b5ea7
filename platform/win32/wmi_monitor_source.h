#pragma once

#include "platform/monitor_source.h"

#include <cstdint>

// The attached monitors as Windows Management Instrumentation lists them: the WmiMonitorID
// objects of namespace root\WMI, each with its Active flag and its UserFriendlyName array.
// Every listing initialises COM on the calling thread as a single-threaded apartment and undoes
// it before it returns, so a thread that already has COM in that mode keeps its count; a thread
// in the multi-threaded apartment cannot list them (false). Every interface, string, variant
// and array access is released on every path.
//
// Two bounds the system's own query lacks: WMI may take as long as it likes to hand out the
// next object, so each wait for one ends after the given time and the listing fails (false)
// instead of holding the dialog's thread for ever; and a listing ends after kWmiMaxMonitors
// objects, so an enumerator that never runs out cannot keep it going.
class CWmiMonitorSource final : public IMonitorSource {
public:
    static constexpr uint32_t kDefaultNextWaitMs = 30000;
    static constexpr uint32_t kWmiMaxMonitors = 1024;

    explicit CWmiMonitorSource(uint32_t nNextWaitMs = kDefaultNextWaitMs)
        : m_nNextWaitMs(nNextWaitMs)
    {}

    bool EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit) override;

private:
    uint32_t m_nNextWaitMs;
};
