#include "dispfw/flash_programming.h"

#include "dispfw/i2c_registers.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kRegCommand = 96;
constexpr uint8_t kRegOpcode = 97;
constexpr uint8_t kRegConfig98 = 98;
constexpr uint8_t kRegConfig99 = 99;
constexpr uint8_t kRegStartHigh = 100;
constexpr uint8_t kRegStartMid = 101;
constexpr uint8_t kRegStartLow = 102;
constexpr uint8_t kRegConfig106 = 106;
constexpr uint8_t kRegConfig107 = 107;
constexpr uint8_t kRegConfig108 = 108;
constexpr uint8_t kRegPageOpcode = 109;
constexpr uint8_t kRegControl = 111;
constexpr uint8_t kRegPageMode = 113;
constexpr uint8_t kRegEndHigh = 114;
constexpr uint8_t kRegEndMid = 115;
constexpr uint8_t kRegEndLow = 116;
constexpr uint8_t kRegChecksum = 117;
constexpr uint8_t kRegConfig237 = 237;
constexpr uint8_t kRegAccess = 238;

constexpr uint8_t kFlashOpBlockErase = 0xD8;
constexpr uint8_t kFlashOpWriteStatus = 0x01;
constexpr uint8_t kFlashOpPageProgram = 0x02;

constexpr uint8_t kControlHandshake = 0x80;
constexpr uint8_t kControlChecksumBusy = 0x04;
constexpr uint8_t kControlPageReady = 0x10;
constexpr uint8_t kControlPageBusy = 0x20;
constexpr uint8_t kControlProgramPage = 0xA0;
constexpr uint8_t kCommandBusy = 0x01;

constexpr int32_t kHandshakeReads = 50;
constexpr int32_t kEraseReads = 1600;
constexpr int32_t kStatusWriteReads = 600;
constexpr int32_t kChecksumReads = 600;
constexpr int32_t kPageReadyReads = 100;
constexpr int32_t kPageDoneReads = 600;

void WriteAddress(CMpsseLink& link, uint8_t regHigh, uint32_t dwAddress)
{
    WriteReg(link, regHigh, static_cast<uint8_t>(dwAddress >> 16));
    WriteReg(link, static_cast<uint8_t>(regHigh + 1), static_cast<uint8_t>(dwAddress >> 8));
    WriteReg(link, static_cast<uint8_t>(regHigh + 2), static_cast<uint8_t>(dwAddress));
}

} // namespace

bool Handshake(CMpsseLink& link)
{
    WriteReg(link, kRegControl, kControlHandshake);
    if (!PollReg(link, kRegControl, kControlHandshake, kControlHandshake, kHandshakeReads))
        return false;
    WriteBankedReg(link, 0x06, 0xA0, 0x74);
    return true;
}

void ConfigureBridge(CMpsseLink& link)
{
    uint8_t discarded = 0;
    ReadReg(link, kRegConfig106, &discarded);
    ReadReg(link, kRegConfig107, &discarded);
    ReadReg(link, kRegConfig108, &discarded);
    WriteReg(link, kRegConfig106, 0x03);
    WriteReg(link, kRegConfig107, 0x0B);
    WriteReg(link, kRegConfig108, 0x00);
    WriteReg(link, kRegConfig98, 0x06);
    WriteReg(link, kRegConfig99, 0x50);
    WriteReg(link, kRegConfig237, 0x88);
    WriteReg(link, kRegAccess, 0x04);
}

bool WriteFlashStatus(CMpsseLink& link, bool bProtect)
{
    WriteReg(link, kRegCommand, 0x68);
    WriteReg(link, kRegOpcode, kFlashOpWriteStatus);
    WriteReg(link, kRegStartHigh, bProtect ? 0xFF : 0x00);
    WriteReg(link, kRegCommand, 0x69);
    return PollReg(link, kRegCommand, kCommandBusy, 0x00, kStatusWriteReads);
}

void SetBankedPair(CMpsseLink& link, uint8_t n, uint8_t value)
{
    WriteBankedReg(link, 0x10, static_cast<uint8_t>(0x30 + n), 1);
    WriteBankedReg(link, 0xFE, static_cast<uint8_t>(0x20 + n), value);
}

uint8_t DeviceChecksum(CMpsseLink& link, uint32_t dwStart, uint32_t nLength, bool* pbRead)
{
    WriteAddress(link, kRegStartHigh, dwStart);
    WriteAddress(link, kRegEndHigh, dwStart + nLength - 1);
    ModifyReg(link, kRegControl, 0xFF, kControlChecksumBusy);
    PollReg(link, kRegControl, kControlChecksumBusy, 0x00, kChecksumReads);
    uint8_t sum = 0;
    const bool bRead = ReadReg(link, kRegChecksum, &sum);
    if (pbRead)
        *pbRead = bRead;
    return sum;
}

bool EraseBlock(CMpsseLink& link, uint8_t b)
{
    WriteReg(link, kRegStartHigh, b);
    WriteReg(link, kRegStartMid, 0);
    WriteReg(link, kRegStartLow, 0);
    WriteReg(link, kRegCommand, 0xB8);
    WriteReg(link, kRegOpcode, kFlashOpBlockErase);
    WriteReg(link, kRegCommand, 0xB9);
    if (!PollReg(link, kRegCommand, kCommandBusy, 0x00, kEraseReads))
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
    WriteReg(link, kRegPageOpcode, kFlashOpPageProgram);
    const uint32_t nPages = (nLength + kFlashPageSize - 1) / kFlashPageSize;
    WriteReg(link, kRegPageMode, 0xFF);
    // The engine moves on from page to page by itself.
    WriteReg(link, kRegStartHigh, block);
    WriteReg(link, kRegStartMid, 0);
    WriteReg(link, kRegStartLow, 0);

    std::array<uint8_t, kFlashPageSize> page;
    for (uint32_t p = 0; p < nPages; ++p) {
        const uint32_t nOffset = p * kFlashPageSize;
        const uint32_t nCopy = std::min(kFlashPageSize, nLength - nOffset);
        page.fill(0xFF);
        std::copy_n(pData + nOffset, nCopy, page.begin());
        if (!PollReg(link, kRegControl, kControlPageReady, kControlPageReady, kPageReadyReads))
            return false;
        WriteRegBurst(link, page.data(), kFlashPageSize);
        WriteReg(link, kRegControl, kControlProgramPage);
        if (!PollReg(link, kRegControl, kControlPageBusy, 0x00, kPageDoneReads))
            return false;
    }

    const uint8_t hostSum = Crc8(pData, static_cast<int32_t>(nLength));
    bool bRead = false;
    const uint8_t deviceSum = DeviceChecksum(link, dwStart, nLength, &bRead);
    return bRead && hostSum == deviceSum;
}
