#include "platform/win32/win32_system.h"

#include <windows.h>

namespace {

int64_t CounterFrequency()
{
    // Fixed at boot and never 0 on the systems the program supports; read it once.
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : int64_t{1};
    }();
    return frequency;
}

} // namespace

std::chrono::microseconds CWin32Clock::Now()
{
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const int64_t ticks = counter.QuadPart;
    const int64_t frequency = CounterFrequency();
    // Split to keep ticks * 1e6 from overflowing after long uptimes.
    const int64_t seconds = ticks / frequency;
    const int64_t rest = ticks % frequency;
    return std::chrono::microseconds(seconds * 1000000 + rest * 1000000 / frequency);
}

void CWin32Clock::Sleep(std::chrono::microseconds duration)
{
    CSystemClock::Instance().Sleep(duration);
}

CWin32Clock& CWin32Clock::Instance()
{
    static CWin32Clock clock;
    return clock;
}

uint32_t Win32LastOsError()
{
    return static_cast<uint32_t>(GetLastError());
}
