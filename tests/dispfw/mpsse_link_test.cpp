/*
 * Tests the MPSSE link through a simulated bridge that records each channel call as a text line,
 * and through a mock channel whose calls are scripted one by one. The simulated tests compare
 * InitLink's call order, its synchronisation on an echoed bad command and its clock settings
 * against that trace. The mock tests inject a failing status into each configuration call. The
 * remaining tests check pin reads, answer reads from a chip gone silent, the send queue and the
 * command buffer's limit.
 */
#include "dispfw/mpsse_link.h"
#include "tests/dispfw/mock_d2xx.h"
#include "tests/dispfw/sim_link_fixture.h"

#include <gtest/gtest.h>

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

// The full trace of a good InitLink: channel set-up, MPSSE mode, two echo checks each answered by
// two bytes, then the clock and pin commands. The other tests build their expected traces from
// this list.
const std::vector<std::string> kInitLinkLines = {
    "reset",
    "set-usb-parameters 65536 65535",
    "set-chars 0x00 0 0x00 0",
    "set-timeouts 0 5000",
    "set-latency-timer 2",
    "set-bit-mode 0x00 0x00",
    "set-bit-mode 0x00 0x02",
    "write aa",
    "queue-status 2",
    "read 2 faaa",
    "write ab",
    "queue-status 2",
    "read 2 faab",
    "write 8a978c",
    "write 800000864a00",
    "write 85",
};

TEST(MpsseLinkTest, InitLinkSetsUpTheChannelInOrderAndClocksTheBusAt267kHz)
{
    SimLinkFixture sim;
    EXPECT_EQ(sim.link.InitLink(), 0u);
    EXPECT_EQ(sim.Lines(), kInitLinkLines);

    CSimFtdiChannel& channel = sim.bridge.Channel(0);
    EXPECT_EQ(channel.BitMode(), kD2xxBitModeMpsse);
    EXPECT_EQ(channel.LatencyMs(), 2);
    EXPECT_EQ(channel.ReadTimeoutMs(), 0u);
    EXPECT_EQ(channel.WriteTimeoutMs(), 5000u);
    CMpsseEngine& mpsse = sim.bridge.Mpsse();
    // A divisor of 74 with three-phase clocking gives the 3750 ns SCL period checked below, that
    // is 1 / 3.75 µs ≈ 266.7 kHz, the 267 kHz of the test's name.
    EXPECT_EQ(mpsse.Divisor(), 74);
    EXPECT_FALSE(mpsse.IsDivideBy5());
    EXPECT_TRUE(mpsse.IsThreePhase());
    EXPECT_FALSE(mpsse.IsAdaptive());
    EXPECT_FALSE(mpsse.IsLoopback());
    EXPECT_EQ(mpsse.LowDirection(), 0x00);
    EXPECT_NEAR(mpsse.SclPeriodNs(), 3750.0, 0.01);
    // 50 + 20 + 30 ms of settling, plus the round trips and the chip's latency timer.
    EXPECT_GE(sim.clock.Now(), std::chrono::milliseconds(100));
    EXPECT_LT(sim.clock.Now(), std::chrono::milliseconds(110));
}

TEST(MpsseLinkTest, InitLinkDrainsStaleBytesBeforeSynchronising)
{
    SimLinkFixture sim(WithFaults({"stale=faaa01"}));
    EXPECT_EQ(sim.link.InitLink(), 0u);
    std::vector<std::string> expected = kInitLinkLines;
    // The stale bytes are asked for and read right after the reset and before any setting, so they
    // are gone before the echo check can mistake them for its answer.
    expected.insert(expected.begin() + 1, {"queue-status 3", "read 3 faaa01"});
    EXPECT_EQ(sim.Lines(), expected);
}

struct EchoCase {
    const char* pszName;
    std::vector<const char*> faults;
    uint32_t nExpected;
    const char* pszFirstRead; // what the first synchronisation read returned, or null
};

class MpsseLinkEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(MpsseLinkEchoTest, FindsTheEchoOnlyAsTheTwoBytesTogether)
{
    const EchoCase& c = GetParam();
    SimBridgeOptions options;
    std::string error;
    for (const char* faultText : c.faults)
        ASSERT_TRUE(ParseBridgeFault(faultText, options, error)) << error;
    SimLinkFixture sim(options);

    EXPECT_EQ(sim.link.InitLink(), c.nExpected);
    const std::vector<std::string> lines = sim.Lines();
    // Null for the cases where the trace shows no answering read to look for.
    if (c.pszFirstRead) {
        EXPECT_THAT(lines, ::testing::Contains(std::string(c.pszFirstRead)));
    }
    if (c.nExpected != 0) {
        // Nothing after the failed synchronisation: no configuration reaches the chip.
        const std::vector<std::string> writes = sim.Writes();
        ASSERT_EQ(writes.size(), 1u);
        // The first echo check is the only write, so a failed synchronisation stops InitLink
        // before any clock or pin command.
        EXPECT_EQ(writes[0].substr(0, 2), "aa");
    }
    // A silent chip costs the link its wait limit, not more.
    EXPECT_LT(sim.clock.Now(), std::chrono::seconds(3));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpsseLinkEchoTest,
    ::testing::Values(EchoCase{"EchoBehindOtherBytes", {"pre-echo=0102fa"}, 0, "read 5 0102fafaaa"},
                      EchoCase{"LoneTrailingFa", {"pre-echo=fa", "no-echo"}, 4, "read 1 fa"},
                      EchoCase{
                          "EchoOfTheWrongCommand", {"pre-echo=faab", "no-echo"}, 4, "read 2 faab"},
                      EchoCase{"NoAnswerAtAll", {"no-echo"}, 4, nullptr},
                      EchoCase{"SilentChip", {"silent=1"}, 4, nullptr},
                      EchoCase{"UnpluggedAtTheFirstCommand", {"unplug=10"}, 4, nullptr}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Which configuration call fails, and with what.
struct ConfigFailure {
    const char* pszName;
    // Numbers the configuration calls in the order InitLink makes them, from 0 for the reset to 7
    // for the MPSSE bit mode. The status lambda fails only the call with this number.
    int nRole;
    D2xxStatus status;
};

class MpsseLinkConfigFailureTest : public ::testing::TestWithParam<ConfigFailure> {};

TEST_P(MpsseLinkConfigFailureTest, ReturnsTheStatusWithoutSendingACommandByte)
{
    const ConfigFailure& c = GetParam();
    NiceMock<MockD2xxChannel> d2xx;
    CVirtualClock clock;
    auto status = [&](int role) { return role == c.nRole ? c.status : kD2xxOk; };
    ON_CALL(d2xx, ResetDevice(_)).WillByDefault(Return(status(0)));
    ON_CALL(d2xx, GetQueueStatus(_, _)).WillByDefault([&](D2xxHandle, uint32_t* pn) {
        *pn = 0;
        return status(1);
    });
    ON_CALL(d2xx, SetUSBParameters(_, 65536, 65535)).WillByDefault(Return(status(2)));
    ON_CALL(d2xx, SetChars(_, 0, 0, 0, 0)).WillByDefault(Return(status(3)));
    ON_CALL(d2xx, SetTimeouts(_, 0, 5000)).WillByDefault(Return(status(4)));
    ON_CALL(d2xx, SetLatencyTimer(_, 2)).WillByDefault(Return(status(5)));
    ON_CALL(d2xx, SetBitMode(_, 0, 0)).WillByDefault(Return(status(6)));
    ON_CALL(d2xx, SetBitMode(_, 0, 2)).WillByDefault(Return(status(7)));
    // The synchronisation echo is written and read through the channel, so no Write or Read at all
    // shows that the failure ended InitLink before it.
    EXPECT_CALL(d2xx, Write(_, _, _, _)).Times(0);
    EXPECT_CALL(d2xx, Read(_, _, _, _)).Times(0);

    CMpsseLink link(d2xx, clock);
    EXPECT_EQ(link.InitLink(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Roles, MpsseLinkConfigFailureTest,
                         ::testing::Values(ConfigFailure{"Reset", 0, kD2xxIoError},
                                           ConfigFailure{"QueueStatus", 1, kD2xxInvalidHandle},
                                           ConfigFailure{"UsbParameters", 2, kD2xxInvalidParameter},
                                           ConfigFailure{"Chars", 3, kD2xxIoError},
                                           ConfigFailure{"Timeouts", 4, kD2xxOtherError},
                                           ConfigFailure{"Latency", 5, kD2xxDeviceNotOpened},
                                           ConfigFailure{"BitModeReset", 6, kD2xxNotSupported},
                                           ConfigFailure{"BitModeMpsse", 7, kD2xxIoError}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(MpsseLinkTest, InitLinkReturnsTheOrOfEveryConfigurationStatus)
{
    NiceMock<MockD2xxChannel> d2xx;
    CVirtualClock clock;
    ON_CALL(d2xx, GetQueueStatus(_, _)).WillByDefault([](D2xxHandle, uint32_t* pn) {
        *pn = 0;
        return kD2xxOk;
    });
    // Two calls fail with different bits. The result 0x11 shows that InitLink ORs the statuses of
    // every configuration call, not just the first one that failed, and that any nonzero result
    // still keeps it from writing.
    ON_CALL(d2xx, SetLatencyTimer(_, _)).WillByDefault(Return(0x10));
    ON_CALL(d2xx, SetBitMode(_, _, 2)).WillByDefault(Return(0x01));
    EXPECT_CALL(d2xx, Write(_, _, _, _)).Times(0);
    CMpsseLink link(d2xx, clock);
    EXPECT_EQ(link.InitLink(), 0x11u);
}

TEST(MpsseLinkTest, StatusInputReadsCostTwoSendsAndOneReadAndReleaseTheBus)
{
    struct Case {
        std::vector<const char*> faults;
        bool bInput4Low;
    };
    for (const Case& c : {Case{{}, true}, Case{{"input4-high"}, false}}) {
        SimBridgeOptions options;
        std::string error;
        for (const char* faultText : c.faults)
            ASSERT_TRUE(ParseBridgeFault(faultText, options, error));
        SimLinkFixture sim(options);
        ASSERT_EQ(sim.link.InitLink(), 0u);
        sim.Mark();

        EXPECT_EQ(sim.link.IsInput4Low(), c.bInput4Low);
        // The display runs from its flash, so input 5 is high before any update.
        EXPECT_TRUE(sim.link.IsInput5High());
        const std::vector<std::string> lines = sim.Lines();
        // Each input query costs four lines: a write that releases the low pins, a write of the
        // read-pins command, a queue poll and a one-byte read. Two queries give eight lines.
        ASSERT_EQ(lines.size(), 8u);
        for (size_t i = 0; i < lines.size(); i += 4) {
            EXPECT_EQ(lines[i], "write 800000");
            EXPECT_EQ(lines[i + 1], "write 81");
            EXPECT_EQ(lines[i + 2], "queue-status 1");
            EXPECT_EQ(lines[i + 3].substr(0, 7), "read 1 ");
        }
        // After both reads the low pins are all inputs again, so the bus is left released.
        EXPECT_EQ(sim.bridge.Mpsse().LowDirection(), 0x00);
    }
}

TEST(MpsseLinkTest, PinReadOfASilentChipEndsWithinTheWaitLimitAndReportsNeitherInput)
{
    SimLinkFixture sim;
    ASSERT_EQ(sim.link.InitLink(), 0u);
    sim.bridge.Channel(0).SetSilent(true);
    const auto start = sim.clock.Now();

    bool bOk = true;
    // The failed read reports the unknown value and clears bOk. Both input queries then report
    // false, whichever level they test for.
    EXPECT_EQ(sim.link.ReadLowPins(&bOk), CMpsseLink::kLowPinsUnknown);
    EXPECT_FALSE(bOk);
    EXPECT_FALSE(sim.link.IsInput4Low());
    EXPECT_FALSE(sim.link.IsInput5High());
    EXPECT_TRUE(sim.link.IsDeviceLost());
    // Once silent, later reads do not wait again.
    EXPECT_LT(sim.clock.Now() - start, std::chrono::milliseconds(2100));
}

TEST(MpsseLinkTest, AnswerReadOfASilentChipFailsAfterTheReadWaitLimitAndOnlyOnce)
{
    SimLinkFixture sim;
    ASSERT_EQ(sim.link.InitLink(), 0u);
    sim.bridge.Channel(0).SetSilent(true);
    const auto start = sim.clock.Now();
    uint8_t b = 0x5A;
    EXPECT_FALSE(sim.link.ReadByte(&b));
    // A failed read leaves the caller's byte as it was.
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(sim.clock.Now() - start, std::chrono::milliseconds(kD2xxReadWaitLimitMs));
    EXPECT_FALSE(sim.link.ReadByte(&b));
    // The second read fails at once: the clock has not moved beyond the single wait limit the
    // first read cost.
    EXPECT_EQ(sim.clock.Now() - start, std::chrono::milliseconds(kD2xxReadWaitLimitMs));
    EXPECT_EQ(sim.Lines().back(), "read 1  status=4");
}

TEST(MpsseLinkTest, SendEmptiesTheQueueEvenWhenTheWriteFails)
{
    SimLinkFixture sim;
    ASSERT_EQ(sim.link.InitLink(), 0u);
    sim.bridge.Unplug();
    sim.link.Queue(0x87);
    sim.link.Queue(0x87);
    EXPECT_EQ(sim.link.Send(), kD2xxIoError);
    // The queue is cleared even though the write failed, so the bytes of the failed send cannot go
    // out with the next one.
    EXPECT_EQ(sim.link.QueuedLength(), 0u);
}

TEST(MpsseLinkDeathTest, QueueingPastTheBufferStopsTheProgram)
{
    SimLinkFixture sim;
    EXPECT_DEATH(
        {
            for (uint32_t i = 0; i <= CMpsseLink::kCmdBufSize; ++i)
                sim.link.Queue(0x87);
        },
        "");
}

} // namespace
