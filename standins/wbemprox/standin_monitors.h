#pragma once

// The monitors that the wbemprox stand-in lists as WmiMonitorID objects, from the environment:
//
//   VQD_SIM_MONITORS="VQ Display;TAVO KXPD:inactive;Other:unterminated"
//
// Monitors are separated by ';' and listed in that order. Each is a name (UTF-8) followed by
// any of these flags, each after a ':':
//   inactive       Active is false
//   unterminated   the UserFriendlyName array ends with the name's last character, without
//                  the 0 element that ends a shorter name
//   no-name        UserFriendlyName is null
//   no-active      the object has no Active property
// and in place of a monitor:
//   !stall         the enumerator hands out nothing here: each Next waits its whole time-out
//                  and returns WBEM_S_TIMEDOUT
//   !no-wmi        the namespace root\WMI cannot be connected to
// An empty value lists no monitor. Without the variable the list is the simulated display's:
// the display itself, named "VQ Display", unless VQD_SIM_OPTIONS (the options of vqd-sim
// update, separated by blanks) carries --fault no-monitor.

#include "platform/monitor_source.h"

#include <optional>
#include <string>
#include <vector>

struct StandinMonitor {
    MonitorRecord record;
    bool bHasActive = true;
    bool bStall = false; // not a monitor: the enumerator stalls here
};

struct StandinMonitorList {
    std::vector<StandinMonitor> monitors;
    bool bNoWmi = false;
};

// The list from the two variables' values (nullopt: the variable is not set). An unknown flag
// makes the whole value wrong: nullopt, with the reason in error.
std::optional<StandinMonitorList> ParseStandinMonitors(const std::optional<std::string>& monitors,
                                                       const std::optional<std::string>& simOptions,
                                                       std::string& error);
