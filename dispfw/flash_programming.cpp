#include "dispfw/flash_programming.h"

#include "dispfw/i2c_registers.h"
#include "wire/engine_registers.h"

#include <algorithm>
#include <array>

namespace {

bool Poll(CMpsseLink& link, uint8_t reg, uint8_t mask, uint8_t expected,
          const FlashPollLimit& limit)
{
    return PollReg(link, reg, mask, expected, limit.nReads, limit.floor);
}

void WriteAddress(CRegGroup& group, uint8_t regHigh, uint32_t dwAddress)
{
    group.Write(regHigh, static_cast<uint8_t>(dwAddress >> 16));
    group.Write(static_cast<uint8_t>(regHigh + 1), static_cast<uint8_t>(dwAddress >> 8));
    group.Write(static_cast<uint8_t>(regHigh + 2), static_cast<uint8_t>(dwAddress));
}

} // namespace

bool Handshake(CMpsseLink& link)
{
    WriteReg(link, kRegControl, kControlHandshake);
    if (!Poll(link, kRegControl, kControlHandshake, kControlHandshake, kHandshakePoll))
        return false;
    WriteBankedReg(link, kHandshakeBank, kHandshakeIndex, kHandshakeValue);
    return true;
}

void ConfigureBridge(CMpsseLink& link)
{
    std::array<uint8_t, 3> discarded{};
    CRegGroup group(link);
    group.Read(kRegConfig106, &discarded[0]);
    group.Read(kRegConfig107, &discarded[1]);
    group.Read(kRegConfig108, &discarded[2]);
    group.Write(kRegConfig106, kConfig106Value);
    group.Write(kRegConfig107, kConfig107Value);
    group.Write(kRegConfig108, kConfig108Value);
    group.Write(kRegConfig98, kConfig98Value);
    group.Write(kRegConfig99, kConfig99Value);
    group.Write(kRegConfig237, kConfig237Value);
    group.Write(kRegAccess, kAccessOpen);
}

bool WriteFlashStatus(CMpsseLink& link, bool bProtect)
{
    {
        CRegGroup group(link);
        group.Write(kRegCommand, kCommandWriteStatusArm);
        group.Write(kRegOpcode, kFlashOpWriteStatus);
        group.Write(kRegStartHigh, bProtect ? kFlashStatusProtected : kFlashStatusUnprotected);
        group.Write(kRegCommand, kCommandWriteStatusGo);
    }
    return Poll(link, kRegCommand, kCommandBusy, 0x00, kStatusWritePoll);
}

void SetBankedPair(CMpsseLink& link, uint8_t n, uint8_t value)
{
    CRegGroup group(link);
    WriteBankedReg(group, kPairEnableBank, static_cast<uint8_t>(kPairEnableIndexBase + n), 1);
    WriteBankedReg(group, kPairValueBank, static_cast<uint8_t>(kPairValueIndexBase + n), value);
}

namespace {

// Runs the engine's checksum over the range; bPolled tells whether the engine said it had
// finished within its poll, bRead whether the value came. The control register is written
// back as read with the checksum bit set, less the bits outside keepMask.
uint8_t RunChecksum(CMpsseLink& link, uint32_t dwStart, uint32_t nLength, uint8_t keepMask,
                    bool& bPolled, bool& bRead)
{
    // The read-modify-write's read goes with the address writes; its write depends on it.
    uint8_t control = 0;
    {
        CRegGroup group(link);
        WriteAddress(group, kRegStartHigh, dwStart);
        WriteAddress(group, kRegEndHigh, dwStart + nLength - 1);
        group.Read(kRegControl, &control);
    }
    WriteReg(link, kRegControl, static_cast<uint8_t>((control & keepMask) | kControlChecksumBusy));
    bPolled = Poll(link, kRegControl, kControlChecksumBusy, 0x00, kChecksumPoll);
    uint8_t sum = 0;
    bRead = ReadReg(link, kRegChecksum, &sum);
    return sum;
}

} // namespace

uint8_t DeviceChecksum(CMpsseLink& link, uint32_t dwStart, uint32_t nLength, bool* pbRead)
{
    bool bPolled = false;
    bool bRead = false;
    const uint8_t sum = RunChecksum(link, dwStart, nLength, 0xFF, bPolled, bRead);
    if (pbRead)
        *pbRead = bRead;
    return sum;
}

bool FinishedDeviceChecksum(CMpsseLink& link, uint32_t dwStart, uint32_t nLength, uint8_t& sum)
{
    bool bPolled = false;
    bool bRead = false;
    // An engine still busy with a page (one an interrupted update left) reads back its page
    // bits: written back, they would ask for a page program and the checksum would not start.
    constexpr uint8_t kKeepWithoutPageBits =
        static_cast<uint8_t>(~(kControlPageBusy | kControlPageReady));
    sum = RunChecksum(link, dwStart, nLength, kKeepWithoutPageBits, bPolled, bRead);
    return bPolled && bRead;
}

bool EraseBlock(CMpsseLink& link, uint8_t b)
{
    {
        CRegGroup group(link);
        WriteAddress(group, kRegStartHigh, uint32_t{b} << 16);
        group.Write(kRegCommand, kCommandEraseArm);
        group.Write(kRegOpcode, kFlashOpBlockErase);
        group.Write(kRegCommand, kCommandEraseGo);
    }
    if (!Poll(link, kRegCommand, kCommandBusy, 0x00, kErasePoll))
        return false;
    // A checksum that never came from the engine proves nothing about the block.
    bool bRead = false;
    const uint8_t sum =
        DeviceChecksum(link, uint32_t{b} * kFlashBlockSize, kFlashBlockSize, &bRead);
    return bRead && sum == kErasedBlockChecksum;
}

uint8_t Crc8(const uint8_t* pData, int32_t nLength)
{
    uint8_t crc = 0;
    for (int32_t i = 0; i < nLength; ++i) {
        crc ^= pData[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

bool ProgramBlockOnLink(CMpsseLink& link, uint32_t b, const uint8_t* pData, uint32_t nLength)
{
    if (nLength == 0 || nLength > kFlashBlockSize)
        return false;
    const uint8_t block = static_cast<uint8_t>(b);
    const uint32_t dwStart = uint32_t{block} * kFlashBlockSize;
    if (!EraseBlock(link, block))
        return false;

    // Only for its side effect: registers 114-116 now hold the last address to program.
    DeviceChecksum(link, dwStart, nLength);
    const uint32_t nPages = (nLength + kFlashPageSize - 1) / kFlashPageSize;
    {
        CRegGroup group(link);
        group.Write(kRegPageOpcode, kFlashOpPageProgram);
        group.Write(kRegPageMode, kPageModeStream);
        // The engine moves on from page to page by itself.
        WriteAddress(group, kRegStartHigh, dwStart);
    }

    std::array<uint8_t, kFlashPageSize> page;
    for (uint32_t p = 0; p < nPages; ++p) {
        const uint32_t nOffset = p * kFlashPageSize;
        const uint32_t nCopy = std::min(kFlashPageSize, nLength - nOffset);
        page.fill(0xFF);
        std::copy_n(pData + nOffset, nCopy, page.begin());
        if (!Poll(link, kRegControl, kControlPageReady, kControlPageReady, kPageReadyPoll))
            return false;
        {
            // Nothing looks at the burst's acknowledges, so the command to program the page
            // goes out with it.
            CRegGroup group(link);
            group.Burst(page.data(), kFlashPageSize);
            group.Write(kRegControl, kControlProgramPage);
        }
        if (!Poll(link, kRegControl, kControlPageBusy, 0x00, kPageDonePoll))
            return false;
    }

    const uint8_t hostSum = Crc8(pData, static_cast<int32_t>(nLength));
    bool bRead = false;
    const uint8_t deviceSum = DeviceChecksum(link, dwStart, nLength, &bRead);
    return bRead && hostSum == deviceSum;
}
