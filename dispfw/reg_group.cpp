#include "dispfw/reg_group.h"

#include "dispfw/i2c_framing.h"
#include "wire/engine_registers.h"
#include "wire/mpsse_opcodes.h"

namespace {

// The send-immediate that ends a stream.
constexpr uint32_t kFlushBytes = 1;

} // namespace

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
    MakeRoom(kI2cStartBytes, 0);
    QueueI2cStart(m_link);
}

void CRegGroup::StreamStop()
{
    MakeRoom(kI2cStopBytes, 0);
    QueueI2cStop(m_link);
}

void CRegGroup::StreamWrite(uint8_t b, bool bCounted)
{
    MakeRoom(kI2cWriteByteBytes, 1);
    QueueI2cWriteByte(m_link, b);
    m_slots.push_back({bCounted ? ESlot::kAck : ESlot::kIgnoredAck, nullptr, nullptr});
}

void CRegGroup::StreamRead(bool bLast, uint8_t* pDst, bool* pArrived)
{
    MakeRoom(kI2cReadByteBytes, 1);
    QueueI2cReadByte(m_link, bLast);
    m_slots.push_back({ESlot::kData, pDst, pArrived});
}

void CRegGroup::Run()
{
    if (!m_link.IsFast() || (m_link.QueuedLength() == 0 && m_slots.empty()))
        return;
    m_link.Queue(kMpsseSendImmediate);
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
        m_bAllAcked = WriteNow(reg, value) && m_bAllAcked;
        return;
    }
    Reserve(kI2cStartBytes + 3 * kI2cWriteByteBytes + kI2cStopBytes, 3);
    StreamStart();
    for (const uint8_t b : {kEngineWriteAddress, reg, value})
        StreamWrite(b, true);
    StreamStop();
}

void CRegGroup::Read(uint8_t reg, uint8_t* pValue, bool* pArrived)
{
    if (!m_link.IsFast()) {
        const bool bArrived = ReadNow(reg, pValue);
        if (pArrived)
            *pArrived = bArrived;
        m_bAllArrived = bArrived && m_bAllArrived;
        return;
    }
    // Only the byte read tells whether the access went through: the acknowledges of the
    // address and the register number are not looked at, one round trip at a time either.
    Reserve(2 * kI2cStartBytes + 3 * kI2cWriteByteBytes + kI2cReadByteBytes + kI2cStopBytes, 4);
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
        m_bAllAcked = BurstNow(pData, nCount) && m_bAllAcked;
        return;
    }
    Reserve(kI2cStartBytes + (nCount + 2) * kI2cWriteByteBytes + kI2cStopBytes, nCount + 2);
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

bool CRegGroup::WriteNow(uint8_t reg, uint8_t value)
{
    const uint8_t bytes[3] = {kEngineWriteAddress, reg, value};
    I2cStart(m_link);
    const bool bAcked = I2cWriteBytes(m_link, bytes, 3);
    I2cStop(m_link);
    return bAcked;
}

bool CRegGroup::ReadNow(uint8_t reg, uint8_t* pValue)
{
    const uint8_t select[2] = {kEngineWriteAddress, reg};
    I2cStart(m_link);
    I2cWriteBytes(m_link, select, 2);
    I2cStart(m_link);
    I2cWriteByte(m_link, kEngineReadAddress);
    const bool bArrived = I2cReadBytes(m_link, pValue, 1);
    I2cStop(m_link);
    return bArrived;
}

bool CRegGroup::BurstNow(const uint8_t* pData, uint32_t nCount)
{
    const uint8_t header[2] = {kEngineWriteAddress, kRegDataPort};
    I2cStart(m_link);
    bool bAcked = I2cWriteBytes(m_link, header, 2);
    bAcked = I2cWriteBytes(m_link, pData, nCount) && bAcked;
    I2cStop(m_link);
    return bAcked;
}
