#include "dispfw/i2c_registers.h"

#include "core/run_stop.h"

#include <algorithm>
#include <array>

namespace {

// Pause after a read past a poll's count that cost no time on the link's clock, so that the
// floor still passes.
constexpr std::chrono::microseconds kPollFloorStep{100};

// Most reads of a poll in one stream of the fast link: sixteen register reads are 2,400
// command bytes, well inside the chip's buffer, and about 2.4 ms on the bus.
constexpr uint32_t kPollGroupMax = 16;

} // namespace

bool WriteReg(CMpsseLink& link, uint8_t reg, uint8_t value)
{
    CRegGroup group(link);
    group.Write(reg, value);
    return group.AllAcked();
}

bool ReadReg(CMpsseLink& link, uint8_t reg, uint8_t* pValue)
{
    CRegGroup group(link);
    group.Read(reg, pValue);
    return group.AllArrived();
}

bool WriteRegBurst(CMpsseLink& link, const uint8_t* pData, uint32_t nCount)
{
    CRegGroup group(link);
    group.Burst(pData, nCount);
    return group.AllAcked();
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
