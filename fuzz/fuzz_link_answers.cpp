// The MPSSE link's answers from the chip, on either link mode: the register accesses, a page
// burst, a poll and a group of accesses over a bridge whose every read hands back what the
// input says (any count, more than asked for too, any status). Properties: a read whose answer
// did not arrive gives 0; once the link counts the device as lost it reads no more; a fast
// stream stays inside the chip's buffers and never asks for more answers than it queued.

#include "dispfw/i2c_registers.h"
#include "dispfw/mpsse_link.h"
#include "fuzz/fuzz_check.h"
#include "platform/forwarding_d2xx.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace {

// Input: one byte of link mode, then per read a control byte (bit 0: the read fails; bits 1-7
// with the next byte: how many bytes it hands back) followed by those bytes. A read past the
// input fails with nothing.
class CScriptedBridge final : public CForwardingD2xx {
public:
    CScriptedBridge(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}

    uint64_t Reads() const { return m_nReads; }
    uint32_t LargestWrite() const { return m_nLargestWrite; }

    D2xxStatus Read(D2xxHandle, void* pBuffer, uint32_t nToRead, uint32_t* pnRead) override
    {
        ++m_nReads;
        FUZZ_CHECK(nToRead <= CMpsseLink::kFastAnswerLimit);
        *pnRead = 0;
        if (m_n < 2)
            return kD2xxIoError;
        const bool bFails = (m_p[0] & 1) != 0;
        uint32_t nGiven = (uint32_t{m_p[0]} >> 1) << 8 | m_p[1];
        m_p += 2;
        m_n -= 2;
        // A library may claim more than it was asked for; only what fits is written.
        const uint32_t nCopied = std::min({nGiven, nToRead, static_cast<uint32_t>(m_n)});
        std::memcpy(pBuffer, m_p, nCopied);
        m_p += nCopied;
        m_n -= nCopied;
        *pnRead = nGiven > nToRead ? nGiven : nCopied;
        return bFails ? kD2xxIoError : kD2xxOk;
    }
    D2xxStatus Write(D2xxHandle, const void*, uint32_t nToWrite, uint32_t* pnWritten) override
    {
        m_nLargestWrite = std::max(m_nLargestWrite, nToWrite);
        *pnWritten = nToWrite;
        return kD2xxOk;
    }
    D2xxStatus GetQueueStatus(D2xxHandle, uint32_t* pnRxBytes) override
    {
        *pnRxBytes = m_n > 0 ? 1 : 0;
        return kD2xxOk;
    }

private:
    // Every other call (the link's settings, closing) succeeds with nothing behind it.
    D2xxStatus Around(const CCall&) override { return kD2xxOk; }

    const uint8_t* m_p;
    size_t m_n;
    uint64_t m_nReads = 0;
    uint32_t m_nLargestWrite = 0;
};

// Time that passes only when the link sleeps or a read costs it, so that a poll's floor ends.
class CSteppingClock final : public IClock {
public:
    std::chrono::microseconds Now() override { return m_now += std::chrono::microseconds(50); }
    void Sleep(std::chrono::microseconds duration) override { m_now += duration; }

private:
    std::chrono::microseconds m_now{0};
};

// A read that did not arrive gives 0, and after the device is lost nothing more is read.
void CheckRead(CMpsseLink& link, CScriptedBridge& bridge, uint8_t reg)
{
    const bool bLostBefore = link.IsDeviceLost();
    const uint64_t nReadsBefore = bridge.Reads();
    uint8_t value = 0xAA;
    if (!ReadReg(link, reg, &value))
        FUZZ_CHECK(value == 0);
    if (bLostBefore)
        FUZZ_CHECK(bridge.Reads() == nReadsBefore);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1)
        return 0;
    CScriptedBridge bridge(pData + 1, nSize - 1);
    CSteppingClock clock;
    CMpsseLink link(bridge, clock);
    link.SetMode((pData[0] & 1) != 0 ? ELinkMode::kFast : ELinkMode::kExact);
    link.Bind(reinterpret_cast<D2xxHandle>(uintptr_t{1}));

    WriteReg(link, 98, 0x06);
    CheckRead(link, bridge, 98);
    std::array<uint8_t, 256> page{};
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i);
    WriteRegBurst(link, page.data(), static_cast<uint32_t>(page.size()));
    PollReg(link, 111, 0x10, 0x10, 40);
    ModifyReg(link, 111, 0xFF, 0x04);
    {
        std::array<uint8_t, 3> values{};
        std::array<bool, 3> arrived{};
        CRegGroup group(link);
        group.Write(100, 1);
        for (size_t i = 0; i < values.size(); ++i)
            group.Read(static_cast<uint8_t>(106 + i), &values[i], &arrived[i]);
        group.Run();
        for (size_t i = 0; i < values.size(); ++i) {
            if (!arrived[i])
                FUZZ_CHECK(values[i] == 0);
            // An answer that came after one that did not would be out of step.
            if (i > 0 && !arrived[i - 1])
                FUZZ_CHECK(!arrived[i]);
        }
    }
    CheckRead(link, bridge, 117);
    FUZZ_CHECK(bridge.LargestWrite() <= CMpsseLink::kFastCmdBufSize);
    FUZZ_CHECK(link.QueuedLength() == 0);
    return 0;
}
