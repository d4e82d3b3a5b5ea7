#include "standins/wbemprox/standin_monitors.h"

#include "core/utf8.h"
#include "sim/sim_display_options.h"
#include "sim/sim_monitors.h"

#include <sstream>

namespace {

// Keeps empty pieces, so every separator adds exactly one part. For example, "a;;b" gives "a", "",
// "b"; "a;" gives "a", ""; and an empty text gives a single empty piece.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The name as the system hands it out: one element per UTF-16 unit, with a 0 element after it.
std::vector<uint32_t> NameElements(const std::string& utf8, bool bTerminated)
{
    std::vector<uint32_t> elements;
    // The mask keeps each element within 0..0xFFFF, whatever the width of wchar_t.
    for (wchar_t ch : FromUtf8(utf8))
        elements.push_back(static_cast<uint32_t>(ch) & 0xFFFF);
    if (bTerminated)
        elements.push_back(0);
    return elements;
}

bool ParseMonitor(const std::string& text, StandinMonitorList& list, std::string& error)
{
    // Marker entries only match when the whole entry is the marker. "!stall:inactive" falls
    // through and becomes a monitor named "!stall" with the inactive flag.
    if (text == "!stall") {
        StandinMonitor stall;
        stall.bStall = true;
        list.monitors.push_back(stall);
        return true;
    }
    if (text == "!no-wmi") {
        list.bNoWmi = true;
        return true;
    }
    // parts[0] is the name and every later part is a flag, so a name can never contain ':'. Flags
    // may repeat or come in any order.
    const std::vector<std::string> parts = Split(text, ':');
    StandinMonitor monitor;
    bool bTerminated = true;
    bool bNamed = true;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "inactive")
            monitor.record.m_bActive = false;
        else if (parts[i] == "unterminated")
            bTerminated = false;
        else if (parts[i] == "no-name")
            bNamed = false;
        else if (parts[i] == "no-active")
            monitor.bHasActive = false;
        else {
            error = "unknown monitor flag '" + parts[i] + "' in '" + text + "'";
            return false;
        }
    }
    // When no-name is also given, unterminated has no effect, because the name is never built.
    if (bNamed)
        monitor.record.m_friendlyName = NameElements(parts[0], bTerminated);
    list.monitors.push_back(std::move(monitor));
    return true;
}

// The simulated display's own monitor list, as its options leave it.
StandinMonitorList SimulatedDisplayMonitors(const std::optional<std::string>& simOptions)
{
    SimDisplayOptions options;
    if (simOptions) {
        std::istringstream words(*simOptions);
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        // Options that are not the display's belong to the other stand-ins; a wrong one is
        // theirs to report.
        for (size_t i = 0; i < args.size(); ++i) {
            std::string ignored;
            ApplySimDisplayOption(args, i, options, ignored);
        }
    }
    CSimMonitors sim;
    if (options.bNoMonitor)
        sim.Clear();
    StandinMonitorList list;
    // Each simulated record becomes a monitor that has the Active property and no stall.
    sim.EnumerateMonitors([&list](const MonitorRecord& record) {
        StandinMonitor monitor;
        monitor.record = record;
        list.monitors.push_back(std::move(monitor));
        return true;
    });
    return list;
}

} // namespace

std::optional<StandinMonitorList> ParseStandinMonitors(const std::optional<std::string>& monitors,
                                                       const std::optional<std::string>& simOptions,
                                                       std::string& error)
{
    // Unset and empty are treated differently. Unset falls back to the simulated display, while an
    // empty value lists nothing. Without the empty check, Split would produce one monitor with an
    // empty name.
    if (!monitors)
        return SimulatedDisplayMonitors(simOptions);
    StandinMonitorList list;
    if (monitors->empty())
        return list;
    // Parsing stops at the first bad entry: error holds its reason, and the monitors parsed so far
    // are dropped along with the list.
    for (const std::string& text : Split(*monitors, ';')) {
        if (!ParseMonitor(text, list, error))
            return std::nullopt;
    }
    return list;
}
