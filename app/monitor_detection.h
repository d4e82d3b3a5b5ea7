#pragma once

#include "platform/monitor_source.h"

#include <cstdint>
#include <string>

// The friendly names under which the supported display attaches as a monitor. Compared whole
// and case-sensitive.
inline constexpr const wchar_t* kMonitorNameVqDisplay = L"VQ Display";
inline constexpr const wchar_t* kMonitorNameTavoKxpd = L"TAVO KXPD";

// Longest friendly name read from a monitor; longer names are cut here before comparing.
inline constexpr size_t kMonitorFriendlyNameMax = 62;

// The name as compared: the elements' low 16 bits, up to the first 0 character, the end of the
// array or kMonitorFriendlyNameMax characters, whichever comes first.
std::wstring MonitorFriendlyName(const std::vector<uint32_t>& friendlyName);

// 1 when an active monitor with one of the supported names is attached, 0 when none is or the
// monitors could not be listed. The first matching monitor ends the search.
uint32_t FindMonitor(IMonitorSource& source);
