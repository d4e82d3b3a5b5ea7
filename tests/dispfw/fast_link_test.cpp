// The fast link mode against the exact one: the same bits on the bus (the transcript decoded
// from the simulated SCL and SDA wires), the same results, fewer round trips.
#include "dispfw/disp_fw_image_ctrl.h"
#include "dispfw/flash_programming.h"
#include "dispfw/i2c_registers.h"
#include "images/image_decrypt.h"
#include "sim/i2c_transcript.h"
#include "tests/dispfw/mock_d2xx.h"
#include "tests/dispfw/sim_link_fixture.h"
#include "tests/dispfw/test_images.h"
#include "tests/scratch_dir.h"
#include "tests/support/bus_transcripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

using ::testing::_;
using ::testing::NiceMock;

namespace {

// A fresh simulated display with its link up in one mode, its bus transcribed.
struct ModeRun {
    ModeRun(ELinkMode mode, const SimBridgeOptions& options) : sim(options)
    {
        sim.bridge.Mpsse().SetLineObserver(&transcript);
        sim.link.SetMode(mode);
    }
    bool Up()
    {
        const bool bUp = sim.link.InitLink() == 0;
        sim.Mark();
        bridgeWritesAtMark = sim.bridge.Channel(0).UsbWrites();
        return bUp;
    }
    uint64_t UsbWritesSinceUp() { return sim.bridge.Channel(0).UsbWrites() - bridgeWritesAtMark; }
    SimLinkFixture sim;
    CI2cTranscript transcript;
    uint64_t bridgeWritesAtMark = 0;
};

// What a sequence of register accesses returned, to compare between the modes.
using Results = std::vector<int>;
using Sequence = std::function<Results(CMpsseLink&)>;

struct SequenceCase {
    const char* pszName;
    Sequence run;
    uint64_t nFastUsbWrites; // round trips the fast link takes for it
};

Results ReadResult(CMpsseLink& link, uint8_t reg)
{
    uint8_t value = 0xAA;
    const bool bArrived = ReadReg(link, reg, &value);
    return {bArrived, value};
}

const std::vector<SequenceCase>& Sequences()
{
    static const std::vector<SequenceCase> cases = {
        {"RegisterWrite", [](CMpsseLink& link) { return Results{WriteReg(link, 98, 0x06)}; }, 1},
        {"RegisterRead",
         [](CMpsseLink& link) {
             WriteReg(link, 98, 0x06);
             return ReadResult(link, 98);
         },
         2},
        {"PageBurst",
         [](CMpsseLink& link) {
             const std::vector<uint8_t> page = Pattern(256, 1);
             return Results{WriteRegBurst(link, page.data(), 256)};
         },
         1},
        // Longer than the chip's buffer: cut into streams of at most 4 KiB.
        {"BurstLongerThanTheChipsBuffer",
         [](CMpsseLink& link) {
             const std::vector<uint8_t> data = Pattern(700, 2);
             return Results{WriteRegBurst(link, data.data(), 700)};
         },
         3},
        {"BankedWrite",
         [](CMpsseLink& link) {
             WriteBankedReg(link, 0x06, 0xA0, 0x74);
             return Results{};
         },
         1},
        {"ModifyReg",
         [](CMpsseLink& link) {
             WriteReg(link, 99, 0x41);
             ModifyReg(link, 99, 0xF0, 0x0C);
             return ReadResult(link, 99);
         },
         4},
        {"ConfigureBridgeThenPrepare",
         [](CMpsseLink& link) {
             const bool bHandshake = Handshake(link);
             ConfigureBridge(link);
             SetBankedPair(link, 6, 1);
             return Results{bHandshake, WriteFlashStatus(link, false)};
         },
         // handshake write, its poll, its banked write, the set-up, the pair, the status
         // write and its poll
         7},
        {"ChecksumOfAnErasedBlock",
         [](CMpsseLink& link) {
             Handshake(link);
             ConfigureBridge(link);
             SetBankedPair(link, 6, 1);
             WriteFlashStatus(link, false);
             bool bRead = false;
             const uint8_t sum = DeviceChecksum(link, 0x10000, 0x10000, &bRead);
             return Results{bRead, sum};
         },
         // the preparation's seven, then the addresses with the control read, the control
         // write, the poll and the checksum read
         11},
    };
    return cases;
}

void PrintTo(const SequenceCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class FastLinkSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

// With every flash step instantaneous each poll meets its condition at its first read, in
// both modes, so the transcripts must be equal line for line.
SimBridgeOptions InstantFlash()
{
    SimBridgeOptions options;
    options.timing.UseInstantFlash();
    return options;
}

TEST_P(FastLinkSequenceTest, PutsTheSameBitsOnTheBusAndReturnsTheSame)
{
    const SequenceCase& c = GetParam();
    ModeRun exact(ELinkMode::kExact, InstantFlash());
    ModeRun fast(ELinkMode::kFast, InstantFlash());
    ASSERT_TRUE(exact.Up());
    ASSERT_TRUE(fast.Up());
    const Results exactResults = c.run(exact.sim.link);
    const Results fastResults = c.run(fast.sim.link);

    EXPECT_EQ(fastResults, exactResults);
    EXPECT_EQ(fast.transcript.Lines(), exact.transcript.Lines());
    EXPECT_FALSE(fast.transcript.Lines().empty());
    EXPECT_EQ(fast.UsbWritesSinceUp(), c.nFastUsbWrites);
    EXPECT_EQ(fast.sim.link.QueuedLength(), 0u);
    EXPECT_EQ(fast.sim.bridge.Channel(0).OversizeWrites(), 0u);
    EXPECT_EQ(fast.sim.bridge.Channel(0).OversizeAnswers(), 0u);
    EXPECT_LE(fast.sim.bridge.Channel(0).LargestWrite(), CMpsseLink::kFastCmdBufSize);
}

INSTANTIATE_TEST_SUITE_P(Sequences, FastLinkSequenceTest, ::testing::ValuesIn(Sequences()),
                         [](const auto& info) { return info.param.pszName; });

// The engine leaves one received byte unacknowledged: each place in a run of accesses that
// includes a read (whose address byte, when refused, leaves SDA to the pull-up) and a burst.
TEST(FastLinkTest, AnUnacknowledgedByteAnywhereGivesTheExactModesResults)
{
    const auto run = [](CMpsseLink& link) {
        Results results;
        results.push_back(WriteReg(link, 98, 0x06));
        const Results read = ReadResult(link, 98);
        results.insert(results.end(), read.begin(), read.end());
        const std::vector<uint8_t> data = Pattern(6, 3);
        results.push_back(WriteRegBurst(link, data.data(), 6));
        results.push_back(WriteReg(link, 99, 0x50));
        return results;
    };
    // 3 + 3 + 8 + 3 bytes reach the engine, then one past them.
    std::set<Results> seen;
    for (uint64_t nByte = 1; nByte <= 18; ++nByte) {
        SCOPED_TRACE("nack=" + std::to_string(nByte));
        SimBridgeOptions options;
        options.faults.nNackByte = nByte;
        ModeRun exact(ELinkMode::kExact, options);
        ModeRun fast(ELinkMode::kFast, options);
        ASSERT_TRUE(exact.Up());
        ASSERT_TRUE(fast.Up());
        const Results exactResults = run(exact.sim.link);
        EXPECT_EQ(run(fast.sim.link), exactResults);
        EXPECT_EQ(fast.transcript.Lines(), exact.transcript.Lines());
        seen.insert(exactResults);
    }
    // The refused byte shows: in a write's result, in the byte read (a refused read address
    // leaves SDA to the pull-up), or nowhere when it is an acknowledge nobody looks at.
    EXPECT_GE(seen.size(), 5u);
}

// A stream whose answers stop part-way: those that came are taken in order, none after the
// first missing one is, and the link counts the device as lost, so later reads fail at once.
TEST(FastLinkTest, AnswersCutShortCountOnlyUpToTheFirstMissingOne)
{
    struct Case {
        uint32_t nDelivered; // of the seven answers: three acknowledges, then a read's four
        D2xxStatus status;   // of the read that delivers them
        bool bWriteAcked;
        bool bReadArrived;
    };
    for (const Case& c : {Case{7, kD2xxOk, true, true}, Case{6, kD2xxOk, true, false},
                          Case{3, kD2xxOk, true, false}, Case{2, kD2xxOk, false, false},
                          Case{0, kD2xxOk, false, false},
                          // Bytes handed over by a failed call are not trusted.
                          Case{7, kD2xxIoError, false, false}}) {
        SCOPED_TRACE("answers delivered: " + std::to_string(c.nDelivered) + ", status " +
                     std::to_string(c.status));
        NiceMock<MockD2xxChannel> d2xx;
        CVirtualClock clock;
        CMpsseLink link(d2xx, clock);
        link.SetMode(ELinkMode::kFast);
        uint32_t nAsked = 0;
        int nReads = 0;
        ON_CALL(d2xx, Write(_, _, _, _))
            .WillByDefault([](D2xxHandle, const void*, uint32_t n, uint32_t* pn) {
                *pn = n;
                return kD2xxOk;
            });
        ON_CALL(d2xx, Read(_, _, _, _))
            .WillByDefault([&](D2xxHandle, void* p, uint32_t n, uint32_t* pn) {
                ++nReads;
                nAsked = n;
                const uint32_t nGiven = std::min(n, c.nDelivered);
                // Acknowledges low, then the register's value 0x5A.
                const uint8_t answers[7] = {0, 0, 0, 0, 0, 0, 0x5A};
                std::memcpy(p, answers, nGiven);
                *pn = nGiven;
                return c.status;
            });
        uint8_t value = 0xAA;
        bool bArrived = true;
        bool bAcked = false;
        {
            CRegGroup group(link);
            group.Write(98, 0x06);
            group.Read(98, &value, &bArrived);
            bAcked = group.AllAcked();
        }
        EXPECT_EQ(nReads, 1);
        EXPECT_EQ(nAsked, 7u);
        EXPECT_EQ(bAcked, c.bWriteAcked);
        EXPECT_EQ(bArrived, c.bReadArrived);
        EXPECT_EQ(value, c.bReadArrived ? 0x5A : 0x00);
        EXPECT_EQ(link.IsDeviceLost(), c.nDelivered != 7 || c.status != kD2xxOk);
        if (link.IsDeviceLost()) {
            uint8_t later = 0xAA;
            EXPECT_FALSE(ReadReg(link, 98, &later));
            EXPECT_EQ(later, 0x00);
            EXPECT_EQ(nReads, 1) << "a lost device is not asked again";
        }
    }
}

// A poll on the fast link reads once, then twice, four times... per stream: it never reads
// beyond its count, and past its condition by less than one stream.
TEST(FastLinkTest, PollReadsGrowPerStreamWithinTheCount)
{
    struct Case {
        int32_t nReads;
        int nMetAt; // the read at which the register first shows the bit (0: never)
        bool bResult;
        size_t nMinReads;
        size_t nMaxReads;
    };
    for (const Case& c :
         {Case{1, 1, true, 1, 1}, Case{5, 0, false, 5, 5}, Case{100, 0, false, 100, 100},
          Case{50, 2, true, 2, 3}, Case{50, 20, true, 20, 31}, Case{600, 0, false, 600, 600}}) {
        SCOPED_TRACE("reads " + std::to_string(c.nReads) + ", met at " + std::to_string(c.nMetAt));
        NiceMock<MockD2xxChannel> d2xx;
        CVirtualClock clock;
        CMpsseLink link(d2xx, clock);
        link.SetMode(ELinkMode::kFast);
        size_t nRegisterReads = 0;
        std::vector<uint32_t> perStream;
        ON_CALL(d2xx, Write(_, _, _, _))
            .WillByDefault([](D2xxHandle, const void*, uint32_t n, uint32_t* pn) {
                *pn = n;
                return kD2xxOk;
            });
        ON_CALL(d2xx, Read(_, _, _, _))
            .WillByDefault([&](D2xxHandle, void* p, uint32_t n, uint32_t* pn) {
                auto* pBytes = static_cast<uint8_t*>(p);
                perStream.push_back(n / 4);
                for (uint32_t i = 0; i < n; ++i) {
                    pBytes[i] = 0;
                    if (i % 4 == 3) {
                        ++nRegisterReads;
                        const bool bMet = c.nMetAt != 0 && nRegisterReads >= size_t(c.nMetAt);
                        pBytes[i] = bMet ? 0x10 : 0x00;
                    }
                }
                *pn = n;
                return kD2xxOk;
            });
        EXPECT_EQ(PollReg(link, 111, 0x10, 0x10, c.nReads), c.bResult);
        EXPECT_GE(nRegisterReads, c.nMinReads);
        EXPECT_LE(nRegisterReads, c.nMaxReads);
        ASSERT_FALSE(perStream.empty());
        EXPECT_EQ(perStream.front(), 1u);
        for (size_t i = 1; i < perStream.size(); ++i)
            EXPECT_LE(perStream[i], std::min<uint32_t>(perStream[i - 1] * 2, 16));
    }
}

// --- A whole display write in both modes ----------------------------------------------------

// Two whole blocks, then the CRC and its filler as a short third.
const StoredImage& TwoAndAHalfBlocks()
{
    static const StoredImage image = MakeStoredImage(2, 14);
    return image;
}

struct WriteOutcome {
    uint32_t dwResult = 0;
    bool bFlashHoldsImage = false;
    std::vector<std::string> transcript;
    uint64_t nUsbWrites = 0;
    std::chrono::microseconds time{0};
};

WriteOutcome WriteWhole(ELinkMode mode, const SimBridgeOptions& options)
{
    CScratchDir dir("vqd-fast-link");
    ModeRun run(mode, options);
    const StoredImage& image = TwoAndAHalfBlocks();
    CDispFwImageCtrl writer(run.sim.link, run.sim.hFtdi, nullptr, 0, 1, dir / "Status.log");
    const uint64_t nSize = image.stored.size();
    WriteOutcome outcome;
    outcome.dwResult = writer.Write(image.stored.data(), &nSize);
    outcome.bFlashHoldsImage =
        std::memcmp(run.sim.bridge.Flash().Data(), image.plain.data(), image.plain.size()) == 0;
    outcome.transcript = run.transcript.Lines();
    outcome.nUsbWrites = run.sim.bridge.Channel(0).UsbWrites();
    outcome.time = run.sim.clock.Now();
    EXPECT_EQ(run.sim.bridge.Channel(0).OversizeWrites(), 0u);
    EXPECT_EQ(run.sim.bridge.Channel(0).OversizeAnswers(), 0u);
    return outcome;
}

TEST(FastLinkTest, WholeWriteOnAnInstantFlashIsTheSameTranscriptInBothModes)
{
    ASSERT_FALSE(TwoAndAHalfBlocks().stored.empty());
    const WriteOutcome exact = WriteWhole(ELinkMode::kExact, InstantFlash());
    const WriteOutcome fast = WriteWhole(ELinkMode::kFast, InstantFlash());
    EXPECT_EQ(exact.dwResult, 0u);
    EXPECT_EQ(fast.dwResult, 0u);
    EXPECT_TRUE(exact.bFlashHoldsImage);
    EXPECT_TRUE(fast.bFlashHoldsImage);
    ASSERT_EQ(fast.transcript.size(), exact.transcript.size());
    EXPECT_TRUE(fast.transcript == exact.transcript);
    // Each page is one stream for its burst and the command that programs it.
    EXPECT_LT(fast.nUsbWrites * 20, exact.nUsbWrites);
}

// At the flash's own times, and at its slowest, the polls ask a different number of times in
// the two modes (and may see the flash busy in one and done in the other); every other
// transaction on the bus is the same.
TEST(FastLinkTest, WholeWriteAtRealFlashTimesDiffersOnlyInHowOftenAPollAsked)
{
    for (const bool bSlow : {false, true}) {
        for (const int64_t nRtt : {int64_t{125}, int64_t{1000}}) {
            SCOPED_TRACE(std::string(bSlow ? "slow flash" : "flash") + ", round trip " +
                         std::to_string(nRtt) + " us");
            SimBridgeOptions options;
            options.timing.nRoundTripUs = nRtt;
            if (bSlow)
                options.timing.UseSlowFlash();
            const WriteOutcome exact = WriteWhole(ELinkMode::kExact, options);
            const WriteOutcome fast = WriteWhole(ELinkMode::kFast, options);
            EXPECT_EQ(exact.dwResult, 0u);
            EXPECT_EQ(fast.dwResult, 0u);
            EXPECT_TRUE(fast.bFlashHoldsImage);
            const std::vector<std::string> exactRest = WithoutPollReads(exact.transcript);
            EXPECT_GT(exactRest.size(), 1000u); // two for each of the 513 pages, and more
            EXPECT_TRUE(WithoutPollReads(fast.transcript) == exactRest);
            EXPECT_LT(fast.time, exact.time);
        }
    }
}

} // namespace
