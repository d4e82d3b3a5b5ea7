#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Costs of the simulated display's bridge side on the virtual clock, in microseconds.
struct SimBridgeTiming {
    int64_t nRoundTripUs = 125;          // one USB write and the answers it asks for
    int64_t nEraseUs = 150000;           // one 64 KiB block erase
    int64_t nPageProgramUs = 700;        // one 256-byte page
    int64_t nChecksumUsPer64KiB = 10000; // the engine's CRC-8 over 64 KiB of flash
    int64_t nStatusWriteUs = 15000;      // the flash's status register write
    int64_t nInput5DelayUs = 300000;     // flash access closed until status input 5 goes high
    // Wall time that each round trip really spends besides its virtual cost, for measuring
    // what a user would wait for on a slow link (0: none, the simulation runs flat out).
    int64_t nRealRoundTripUs = 0;

    // A slow flash that is still within its datasheet: every step takes the longest time the
    // datasheet allows.
    static constexpr int64_t kSlowFlashEraseUs = 2000000;
    static constexpr int64_t kSlowFlashPageProgramUs = 3000;
    static constexpr int64_t kSlowFlashStatusWriteUs = 15000;
    void UseSlowFlash()
    {
        nEraseUs = kSlowFlashEraseUs;
        nPageProgramUs = kSlowFlashPageProgramUs;
        nStatusWriteUs = kSlowFlashStatusWriteUs;
    }
    // A flash that is done with every step at once, so that each poll meets its condition at
    // its first read however quickly the link asks: the bus then carries the same
    // transactions whatever the link's timing.
    void UseInstantFlash()
    {
        nEraseUs = 0;
        nPageProgramUs = 0;
        nChecksumUsPer64KiB = 0;
        nStatusWriteUs = 0;
    }
};

// Faults that the simulated display's bridge side can be given. Counts start at 1; 0 means
// the fault is off.
struct SimBridgeFaults {
    uint64_t nUnplugAtCall = 0;        // the n-th D2XX call and all later ones find the device gone
    uint64_t nSilentFromCall = 0;      // from the n-th D2XX call on the chip sends no answer bytes
    uint64_t nNackByte = 0;            // the engine leaves its n-th received byte unacknowledged
    uint32_t nHandshakeFailures = 0;   // the first n handshake requests go unanswered
    uint32_t nEraseStuck = 0;          // the n-th block erase never finishes
    uint32_t nPageStuck = 0;           // the n-th page program never finishes
    uint32_t nPageNotReady = 0;        // the engine never gets ready for the n-th page
    uint32_t nBadChecksum = 0;         // the n-th checksum run of the engine gives a wrong value
    bool bStatusWriteStuck = false;    // the flash's status register write never finishes
    bool bNoErase = false;             // the flash ignores erase commands
    bool bInput4High = false;          // status input 4 stays high
    bool bInput5Never = false;         // status input 5 never goes high after programming
    bool bNoEcho = false;              // the MPSSE answers invalid commands with nothing
    std::vector<uint8_t> staleBytes;   // waiting in the receive queue before start-up
    std::vector<uint8_t> preEchoBytes; // sent ahead of the echo of the first invalid command
};

struct SimBridgeOptions {
    SimBridgeTiming timing;
    SimBridgeFaults faults;
};

// The fault texts that ParseBridgeFault understands, one per line, for usage texts.
extern const char* const kBridgeFaultSyntax;
// The same with every line indented, to stand under a usage text's own option.
std::string BridgeFaultSyntax(std::string_view indent);

// Applies one fault ("unplug=120", "input4-high", "stale=01fa02") to options.
// False, with a message in error, when the fault is not understood.
bool ParseBridgeFault(const std::string& faultText, SimBridgeOptions& options, std::string& error);
