#pragma once

#include "platform/clock.h"
#include "platform/last_os_error.h"

// Time on Windows: the performance counter for Now (monotonic, sub-microsecond), and the sleep
// of CSystemClock, which ends as soon as the current run is stopped.
class CWin32Clock final : public IClock {
public:
    std::chrono::microseconds Now() override;
    void Sleep(std::chrono::microseconds duration) override;

    static CWin32Clock& Instance();
};

// GetLastError of the calling thread; matches LastOsErrorFn.
uint32_t Win32LastOsError();
