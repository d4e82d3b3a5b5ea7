#include "dispfw/i2c_registers.h"

#include "core/run_stop.h"

#include <algorithm>
#include <array>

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

// Most reads of a poll in one stream of the fast link: sixteen register reads are 2,400
// command bytes, well inside the chip's buffer, and about 2.4 ms on the bus.
constexpr uint32_t kPollGroupMax = 16;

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

namespace {

// The bytes of a start (or repeated start) condition.
void QueueStart(CMpsseLink& link)
{
    QueuePinsStretched(link, kSclHighSdaHigh, kDriveSclSda);
    QueuePinsStretched(link, kSclHighSdaLow, kDriveSclSda);
    QueuePinsStretched(link, kBothLow, kDriveSclSda);
}

// The bytes of a stop condition, which leave both lines released.
void QueueStop(CMpsseLink& link)
{
    QueuePinsStretched(link, kSclHighSdaLow, kDriveSclSda);
    QueuePinsStretched(link, kSclHighSdaHigh, kDriveSclSda);
    QueuePins(link, kBothLow, kDriveNone);
}

// The bytes that clock one byte out and sample its acknowledge into the read queue.
void QueueWriteByte(CMpsseLink& link, uint8_t b)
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
}

// The bytes that clock one byte in and answer it: an acknowledge, or for the last byte a
// not-acknowledge, which tells the device to stop sending.
void QueueReadByte(CMpsseLink& link, bool bLast)
{
    QueuePins(link, kBothLow, kDriveScl);
    link.Queue(kCmdBytesInRising);
    link.Queue(0x00);
    link.Queue(0x00);
    QueuePins(link, kBothLow, kDriveSclSda);
    link.Queue(kCmdBitsOutFalling);
    link.Queue(0x00);
    link.Queue(bLast ? 0xFF : 0x00);
    QueuePins(link, kBothLow, kDriveScl);
}

constexpr uint32_t kStartBytes = 36;
constexpr uint32_t kStopBytes = 27;
constexpr uint32_t kWriteByteBytes = 12;
constexpr uint32_t kReadByteBytes = 15;
constexpr uint32_t kFlushBytes = 1; // the send-immediate that ends a stream

} // namespace

void I2cStart(CMpsseLink& link)
{
    QueueStart(link);
}

void I2cStop(CMpsseLink& link)
{
    QueueStop(link);
    link.Send();
}

bool I2cWriteByte(CMpsseLink& link, uint8_t b)
{
    QueueWriteByte(link, b);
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
        QueueReadByte(link, i + 1 == nCount);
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

// --- The fast link's streams ------------------------------------------------------------------

CRegGroup::CRegGroup(CMpsseLink& link) : m_link(link) {}

CRegGroup::~CRegGroup()
{
    Run();
}

void CRegGroup::Reserve(uint32_t nCmdBytes, uint32_t nAnswers)
{
    // A transaction that fits a stream of its own is not cut in two; one that fits none is
    // cut wherever the buffer ends (the bus then waits with SCL low, which I2C allows).
    const bool bFitsEmpty = nCmdBytes + kFlushBytes <= CMpsseLink::kFastCmdBufSize &&
                            nAnswers <= CMpsseLink::kFastAnswerLimit;
    if (bFitsEmpty)
        MakeRoom(nCmdBytes, nAnswers);
}

void CRegGroup::MakeRoom(uint32_t nCmdBytes, uint32_t nAnswers)
{
    if (nCmdBytes + kFlushBytes > m_link.Room() ||
        m_slots.size() + nAnswers > CMpsseLink::kFastAnswerLimit)
        Run();
}

void CRegGroup::StreamStart()
{
    MakeRoom(kStartBytes, 0);
    QueueStart(m_link);
}

void CRegGroup::StreamStop()
{
    MakeRoom(kStopBytes, 0);
    QueueStop(m_link);
}

void CRegGroup::StreamWrite(uint8_t b, bool bCounted)
{
    MakeRoom(kWriteByteBytes, 1);
    QueueWriteByte(m_link, b);
    m_slots.push_back({bCounted ? ESlot::kAck : ESlot::kIgnoredAck, nullptr, nullptr});
}

void CRegGroup::StreamRead(bool bLast, uint8_t* pDst, bool* pArrived)
{
    MakeRoom(kReadByteBytes, 1);
    QueueReadByte(m_link, bLast);
    m_slots.push_back({ESlot::kData, pDst, pArrived});
}

void CRegGroup::Run()
{
    if (!m_link.IsFast() || (m_link.QueuedLength() == 0 && m_slots.empty()))
        return;
    m_link.Queue(kCmdSendImmediate);
    // As one round trip at a time does, the answers are asked for whatever the send's status:
    // only what arrives counts.
    m_link.Send();
    const auto nWanted = static_cast<uint32_t>(m_slots.size());
    const uint32_t nArrived = m_link.ReadAnswers(m_answers.data(), nWanted);
    // Answers come back in the order of the commands that sampled them; those after the first
    // missing one count as missing, as they would one round trip at a time.
    for (uint32_t i = 0; i < nWanted; ++i) {
        const Slot& slot = m_slots[i];
        const bool bArrived = i < nArrived;
        switch (slot.kind) {
        case ESlot::kAck:
            m_bAllAcked = m_bAllAcked && bArrived && (m_answers[i] & 0x01) == 0;
            break;
        case ESlot::kIgnoredAck:
            break;
        case ESlot::kData:
            *slot.pDst = bArrived ? m_answers[i] : 0;
            if (slot.pArrived)
                *slot.pArrived = bArrived;
            m_bAllArrived = m_bAllArrived && bArrived;
            break;
        }
    }
    m_slots.clear();
}

void CRegGroup::Write(uint8_t reg, uint8_t value)
{
    if (!m_link.IsFast()) {
        m_bAllAcked = WriteReg(m_link, reg, value) && m_bAllAcked;
        return;
    }
    Reserve(kStartBytes + 3 * kWriteByteBytes + kStopBytes, 3);
    StreamStart();
    for (const uint8_t b : {kEngineWriteAddress, reg, value})
        StreamWrite(b, true);
    StreamStop();
}

void CRegGroup::Read(uint8_t reg, uint8_t* pValue, bool* pArrived)
{
    if (!m_link.IsFast()) {
        const bool bArrived = ReadReg(m_link, reg, pValue);
        if (pArrived)
            *pArrived = bArrived;
        m_bAllArrived = bArrived && m_bAllArrived;
        return;
    }
    // Only the byte read tells whether the access went through: the acknowledges of the
    // address and the register number are not looked at, one round trip at a time either.
    Reserve(2 * kStartBytes + 3 * kWriteByteBytes + kReadByteBytes + kStopBytes, 4);
    StreamStart();
    StreamWrite(kEngineWriteAddress, false);
    StreamWrite(reg, false);
    StreamStart();
    StreamWrite(kEngineReadAddress, false);
    StreamRead(true, pValue, pArrived);
    StreamStop();
}

void CRegGroup::Burst(const uint8_t* pData, uint32_t nCount)
{
    if (!m_link.IsFast()) {
        m_bAllAcked = WriteRegBurst(m_link, pData, nCount) && m_bAllAcked;
        return;
    }
    Reserve(kStartBytes + (nCount + 2) * kWriteByteBytes + kStopBytes, nCount + 2);
    StreamStart();
    StreamWrite(kEngineWriteAddress, true);
    StreamWrite(kRegDataPort, true);
    for (uint32_t i = 0; i < nCount; ++i)
        StreamWrite(pData[i], true);
    StreamStop();
}

bool CRegGroup::AllAcked()
{
    Run();
    return m_bAllAcked;
}

bool CRegGroup::AllArrived()
{
    Run();
    return m_bAllArrived;
}

bool WriteReg(CMpsseLink& link, uint8_t reg, uint8_t value)
{
    if (link.IsFast()) {
        CRegGroup group(link);
        group.Write(reg, value);
        return group.AllAcked();
    }
    const uint8_t bytes[3] = {kEngineWriteAddress, reg, value};
    I2cStart(link);
    const bool bAcked = I2cWriteBytes(link, bytes, 3);
    I2cStop(link);
    return bAcked;
}

bool ReadReg(CMpsseLink& link, uint8_t reg, uint8_t* pValue)
{
    if (link.IsFast()) {
        CRegGroup group(link);
        group.Read(reg, pValue);
        return group.AllArrived();
    }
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
    if (link.IsFast()) {
        CRegGroup group(link);
        group.Burst(pData, nCount);
        return group.AllAcked();
    }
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
    // One read per round trip on the exact link. The fast link starts with one read too, so
    // that a condition already met costs no more bus traffic than there, and doubles the reads
    // of each stream after that up to kPollGroupMax: a poll reads past its condition by less
    // than one stream.
    uint32_t nGroup = 1;
    int32_t nLeft = nReads;
    for (;;) {
        const bool bPastCount = nLeft == 0;
        if (bPastCount) {
            // A lost device (or a stopped run, which counts as one) cannot meet the condition
            // any more; waiting out the floor would only delay the failure.
            if (clock.Now() - start >= floor || link.IsDeviceLost() || RunStopRequested())
                return false;
        }
        uint32_t nReadsNow = link.IsFast() ? nGroup : 1;
        if (!bPastCount)
            nReadsNow = std::min(nReadsNow, static_cast<uint32_t>(nLeft));
        const std::chrono::microseconds before = clock.Now();
        std::array<uint8_t, kPollGroupMax> values{};
        std::array<bool, kPollGroupMax> arrived{};
        {
            CRegGroup group(link);
            for (uint32_t i = 0; i < nReadsNow; ++i)
                group.Read(reg, &values[i], &arrived[i]);
        }
        for (uint32_t i = 0; i < nReadsNow; ++i) {
            if (arrived[i] && (values[i] & mask) == expected)
                return true;
        }
        if (!bPastCount)
            nLeft -= static_cast<int32_t>(nReadsNow);
        nGroup = std::min(nGroup * 2, kPollGroupMax);
        // Reads that took no time on the link's clock would leave the floor where it was.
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
    CRegGroup group(link);
    WriteBankedReg(group, bank, index, value);
}

void WriteBankedReg(CRegGroup& group, uint8_t bank, uint8_t index, uint8_t value)
{
    group.Write(kRegBankIndex, kBankSelect);
    group.Write(kRegBankValue, bank);
    group.Write(kRegBankIndex, index);
    group.Write(kRegBankValue, value);
}
