#include "dispfw/i2c_registers.h"

#include "core/run_stop.h"

namespace {

constexpr uint8_t kCmdSetLowByte = 0x80;
constexpr uint8_t kCmdBytesOutFalling = 0x11;
constexpr uint8_t kCmdBitsOutFalling = 0x13;
constexpr uint8_t kCmdBytesInRising = 0x20;
constexpr uint8_t kCmdBitsInRising = 0x22;
constexpr uint8_t kCmdSendImmediate = 0x87;

// Low data byte: SCL is bit 0, SDA out bit 1.
constexpr uint8_t kSclHighSdaHigh = 0x03;
constexpr uint8_t kSclHighSdaLow = 0x01;
constexpr uint8_t kBothLow = 0x00;
constexpr uint8_t kDriveSclSda = 0x03;
constexpr uint8_t kDriveScl = 0x01;
constexpr uint8_t kDriveNone = 0x00;

// Pause after a read past a poll's count that cost no time on the link's clock, so that the
// floor still passes.
constexpr std::chrono::microseconds kPollFloorStep{100};

void QueuePins(CMpsseLink& link, uint8_t value, uint8_t direction)
{
    link.Queue(kCmdSetLowByte);
    link.Queue(value);
    link.Queue(direction);
}

// Each state is queued four times so that the bus sees it long enough.
void QueuePinsStretched(CMpsseLink& link, uint8_t value, uint8_t direction)
{
    for (int i = 0; i < 4; ++i)
        QueuePins(link, value, direction);
}

} // namespace

void I2cStart(CMpsseLink& link)
{
    QueuePinsStretched(link, kSclHighSdaHigh, kDriveSclSda);
    QueuePinsStretched(link, kSclHighSdaLow, kDriveSclSda);
    QueuePinsStretched(link, kBothLow, kDriveSclSda);
}

void I2cStop(CMpsseLink& link)
{
    QueuePinsStretched(link, kSclHighSdaLow, kDriveSclSda);
    QueuePinsStretched(link, kSclHighSdaHigh, kDriveSclSda);
    QueuePins(link, kBothLow, kDriveNone);
    link.Send();
}

bool I2cWriteByte(CMpsseLink& link, uint8_t b)
{
    QueuePins(link, kBothLow, kDriveSclSda);
    link.Queue(kCmdBytesOutFalling);
    link.Queue(0x00);
    link.Queue(0x00);
    link.Queue(b);
    // SDA is released so that the device can pull it low for its acknowledge.
    QueuePins(link, kBothLow, kDriveScl);
    link.Queue(kCmdBitsInRising);
    link.Queue(0x00);
    link.Queue(kCmdSendImmediate);
    link.Send();

    uint8_t ack = 0xFF;
    return link.ReadByte(&ack) && (ack & 0x01) == 0;
}

bool I2cWriteBytes(CMpsseLink& link, const uint8_t* pData, uint32_t nCount)
{
    bool bAllAcked = true;
    for (uint32_t i = 0; i < nCount; ++i)
        bAllAcked = I2cWriteByte(link, pData[i]) && bAllAcked;
    return bAllAcked;
}

bool I2cReadBytes(CMpsseLink& link, uint8_t* pDst, uint32_t nCount)
{
    bool bAllArrived = true;
    for (uint32_t i = 0; i < nCount; ++i) {
        QueuePins(link, kBothLow, kDriveScl);
        link.Queue(kCmdBytesInRising);
        link.Queue(0x00);
        link.Queue(0x00);
        QueuePins(link, kBothLow, kDriveSclSda);
        // The last byte gets a not-acknowledge, which tells the device to stop sending.
        link.Queue(kCmdBitsOutFalling);
        link.Queue(0x00);
        link.Queue(i + 1 < nCount ? 0x00 : 0xFF);
        QueuePins(link, kBothLow, kDriveScl);
        link.Queue(kCmdSendImmediate);
        link.Send();

        uint8_t b = 0;
        if (!link.ReadByte(&b)) {
            b = 0;
            bAllArrived = false;
        }
        pDst[i] = b;
    }
    return bAllArrived;
}

bool WriteReg(CMpsseLink& link, uint8_t reg, uint8_t value)
{
    const uint8_t bytes[3] = {kEngineWriteAddress, reg, value};
    I2cStart(link);
    const bool bAcked = I2cWriteBytes(link, bytes, 3);
    I2cStop(link);
    return bAcked;
}

bool ReadReg(CMpsseLink& link, uint8_t reg, uint8_t* pValue)
{
    const uint8_t select[2] = {kEngineWriteAddress, reg};
    I2cStart(link);
    I2cWriteBytes(link, select, 2);
    I2cStart(link);
    I2cWriteByte(link, kEngineReadAddress);
    const bool bArrived = I2cReadBytes(link, pValue, 1);
    I2cStop(link);
    return bArrived;
}

bool WriteRegBurst(CMpsseLink& link, const uint8_t* pData, uint32_t nCount)
{
    const uint8_t header[2] = {kEngineWriteAddress, kRegDataPort};
    I2cStart(link);
    bool bAcked = I2cWriteBytes(link, header, 2);
    bAcked = I2cWriteBytes(link, pData, nCount) && bAcked;
    I2cStop(link);
    return bAcked;
}

bool PollReg(CMpsseLink& link, uint8_t reg, uint8_t mask, uint8_t expected, int32_t nReads)
{
    return PollReg(link, reg, mask, expected, nReads, std::chrono::microseconds::zero());
}

bool PollReg(CMpsseLink& link, uint8_t reg, uint8_t mask, uint8_t expected, int32_t nReads,
             std::chrono::microseconds floor)
{
    if (nReads < 1)
        return false;
    expected &= mask;
    IClock& clock = link.Clock();
    const std::chrono::microseconds start = clock.Now();
    for (int32_t nLeft = nReads;; nLeft = nLeft > 0 ? nLeft - 1 : 0) {
        const bool bPastCount = nLeft == 0;
        if (bPastCount) {
            // A lost device (or a stopped run, which counts as one) cannot meet the condition
            // any more; waiting out the floor would only delay the failure.
            if (clock.Now() - start >= floor || link.IsDeviceLost() || RunStopRequested())
                return false;
        }
        const std::chrono::microseconds before = clock.Now();
        uint8_t value = 0;
        if (ReadReg(link, reg, &value) && (value & mask) == expected)
            return true;
        // A read that took no time on the link's clock would leave the floor where it was.
        if (bPastCount && clock.Now() == before)
            link.Pause(kPollFloorStep);
    }
}

void ModifyReg(CMpsseLink& link, uint8_t reg, uint8_t andMask, uint8_t orMask)
{
    uint8_t value = 0;
    ReadReg(link, reg, &value);
    WriteReg(link, reg, static_cast<uint8_t>((value & andMask) | orMask));
}

void WriteBankedReg(CMpsseLink& link, uint8_t bank, uint8_t index, uint8_t value)
{
    WriteReg(link, kRegBankIndex, kBankSelect);
    WriteReg(link, kRegBankValue, bank);
    WriteReg(link, kRegBankIndex, index);
    WriteReg(link, kRegBankValue, value);
}
