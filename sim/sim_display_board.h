#pragma once

// The simulated VQ Display's hardware behind its FTDI bridge: the FT2232H's two channels,
// channel A's MPSSE engine clocking the I2C bus to the flash programming engine and its NOR
// flash, channel B the display's serial port. A fresh board's flash holds an older image. The
// D2XX library's view of it (listing, handles, call faults) is CSimDisplayBridge's.

#include "sim/bridge_faults.h"
#include "sim/flash_engine.h"
#include "sim/mpsse_engine.h"
#include "sim/nor_flash.h"
#include "sim/sim_ftdi_channel.h"
#include "sim/virtual_clock.h"

#include <array>
#include <cstddef>
#include <cstdint>

class CSimDisplayBoard {
public:
    // Bytes of an older image in the flash of a fresh display.
    static constexpr uint32_t kOlderImageSize = 8 * 65536;

    CSimDisplayBoard(CVirtualClock& clock, const SimBridgeOptions& options);
    CSimDisplayBoard(const CSimDisplayBoard&) = delete;
    CSimDisplayBoard& operator=(const CSimDisplayBoard&) = delete;

    CNorFlash& Flash() { return m_flash; }
    const CNorFlash& Flash() const { return m_flash; }
    CFlashEngine& Engine() { return m_engine; }
    CMpsseEngine& Mpsse() { return m_mpsse; }
    // Channel 0 is A (MPSSE), 1 is B (serial).
    CSimFtdiChannel& Channel(size_t i) { return m_channels[i]; }

private:
    CNorFlash m_flash;
    CFlashEngine m_engine;
    CMpsseEngine m_mpsse;
    std::array<CSimFtdiChannel, 2> m_channels;
};
