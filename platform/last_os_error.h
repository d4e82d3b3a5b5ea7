#pragma once

#include <cstdint>

// The thread's last operating-system error, where the platform has one: GetLastError on
// Windows. Called by the display image writer right after a step of writing the image failed, on
// the same thread, to report why; it returns a Windows error number, 0 when there is none. Null
// means the platform has no such number, and the writer reports "invalid parameter" (87).
using LastOsErrorFn = uint32_t (*)();
