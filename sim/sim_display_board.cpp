#include "sim/sim_display_board.h"

#include <vector>

CSimDisplayBoard::CSimDisplayBoard(CVirtualClock& clock, const SimBridgeOptions& options)
    : m_engine(clock, m_flash, options),
      m_mpsse(clock, m_engine), m_channels{
                                    CSimFtdiChannel(clock, &m_mpsse, options.timing.nRoundTripUs),
                                    CSimFtdiChannel(clock, nullptr, options.timing.nRoundTripUs)}
{
    m_mpsse.SetEchoFaults(options.faults.preEchoBytes, options.faults.bNoEcho);
    // A display leaves the factory with an image in its flash; a write that skipped an erase
    // or a block would leave some of it behind.
    std::vector<uint8_t> older(kOlderImageSize);
    uint32_t state = 0x2545F491;
    for (uint8_t& b : older) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state >> 24);
    }
    m_flash.Preload(0, older.data(), kOlderImageSize);
    m_channels[0].InjectReceived(options.faults.staleBytes);
}
