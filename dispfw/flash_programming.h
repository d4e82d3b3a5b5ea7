#pragma once

#include "dispfw/mpsse_link.h"

#include <chrono>
#include <cstdint>

// The sequences of register accesses through which the display's flash programming engine
// erases, programs and verifies its configuration flash.

inline constexpr uint32_t kFlashBlockSize = 65536;
inline constexpr uint32_t kFlashPageSize = 256;
inline constexpr uint8_t kErasedBlockChecksum = 0xDE;
inline constexpr int kHandshakeAttempts = 10;

// How long the engine is given for a step: a number of reads of its status register and, for
// the steps whose time the flash sets, a floor of time on the link's clock that the reads must
// also cover: the flash's datasheet maximum for the step. On a fast link the reads alone would
// end an erase poll well before a healthy flash, still within its datasheet time, has finished.
// A poll that succeeds sends the same bytes with or without its floor.
struct FlashPollLimit {
    int32_t nReads;
    std::chrono::microseconds floor;
};
inline constexpr FlashPollLimit kHandshakePoll{50, std::chrono::microseconds::zero()};
inline constexpr FlashPollLimit kErasePoll{1600, std::chrono::seconds(2)};
inline constexpr FlashPollLimit kStatusWritePoll{600, std::chrono::milliseconds(15)};
inline constexpr FlashPollLimit kChecksumPoll{600, std::chrono::microseconds::zero()};
inline constexpr FlashPollLimit kPageReadyPoll{100, std::chrono::microseconds::zero()};
inline constexpr FlashPollLimit kPageDonePoll{600, std::chrono::milliseconds(3)};

// Asks the engine to attend; true when it showed bit 7 of register 111 within 50 reads.
bool Handshake(CMpsseLink& link);
// Configures the engine's bridge to the flash and opens flash access.
void ConfigureBridge(CMpsseLink& link);
// Writes the flash's status register: 0xFF protects the flash, 0x00 unprotects it. True when
// the command finished within its poll.
bool WriteFlashStatus(CMpsseLink& link, bool bProtect);
// Banked pair n: bank 0x10 index 0x30 + n gets 1, bank 0xFE index 0x20 + n gets value.
void SetBankedPair(CMpsseLink& link, uint8_t n, uint8_t value);
// The engine's CRC-8 over nLength bytes of flash from dwStart. The checksum is read even when
// its poll ran out. With pbRead it tells whether the value came from the engine (otherwise 0
// is returned).
uint8_t DeviceChecksum(CMpsseLink& link, uint32_t dwStart, uint32_t nLength,
                       bool* pbRead = nullptr);
// The same checksum for a caller that must write nothing into the flash and must not take a
// stale value for the range's: the page bits the engine reports are not written back, and
// the result is true only when the engine finished within its poll and the value came.
bool FinishedDeviceChecksum(CMpsseLink& link, uint32_t dwStart, uint32_t nLength, uint8_t& sum);
// Erases 64 KiB block b and checks that it is blank.
bool EraseBlock(CMpsseLink& link, uint8_t b);
// CRC-8/SMBUS (polynomial 0x07, initial 0, no reflection, no final XOR); a length of 0 or
// less gives 0.
uint8_t Crc8(const uint8_t* pData, int32_t nLength);
// Erases block b (low 8 bits used), programs nLength bytes (1 to 65536) in 256-byte pages
// and verifies them against the engine's checksum.
bool ProgramBlockOnLink(CMpsseLink& link, uint32_t b, const uint8_t* pData, uint32_t nLength);
