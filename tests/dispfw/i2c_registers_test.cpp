#include "dispfw/i2c_framing.h"
#include "dispfw/i2c_registers.h"
#include "tests/dispfw/mock_d2xx.h"
#include "tests/dispfw/sim_link_fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <stop_token>

using ::testing::_;
using ::testing::NiceMock;

namespace {

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

const std::string kStart = Repeat("800303", 4) + Repeat("800103", 4) + Repeat("800003", 4);
const std::string kStop = Repeat("800103", 4) + Repeat("800303", 4) + "800000";

class I2cRegistersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim.link.InitLink(), 0u);
        sim.Mark();
    }
    SimLinkFixture sim;
};

TEST_F(I2cRegistersTest, RegisterWriteIsFourUsbWritesOf49_13_13_27Bytes)
{
    EXPECT_TRUE(WriteReg(sim.link, 96, 0xB9));
    const std::vector<std::string> expected = {
        "write " + kStart + "800003" + "11000094" + "800001" + "2200" + "87",
        "read 1 00",
        "write 800003"
        "11000060"
        "800001"
        "2200"
        "87",
        "read 1 00",
        "write 800003"
        "110000b9"
        "800001"
        "2200"
        "87",
        "read 1 00",
        "write " + kStop,
    };
    EXPECT_EQ(sim.Lines(), expected);
    EXPECT_EQ(expected[0].size() - 6, 49u * 2);
    EXPECT_EQ(expected[6].size() - 6, 27u * 2);
    EXPECT_EQ(sim.bridge.Engine().Reg(96), 0xB9);
    EXPECT_EQ(sim.bridge.Engine().StartConditions(), 1u);
    EXPECT_EQ(sim.bridge.Engine().StopConditions(), 1u);
}

TEST_F(I2cRegistersTest, RegisterReadIsARepeatedStartAndOneByteEndedByNotAcknowledge)
{
    WriteReg(sim.link, 98, 0x06);
    sim.Mark();
    uint8_t value = 0;
    EXPECT_TRUE(ReadReg(sim.link, 98, &value));
    EXPECT_EQ(value, 0x06);
    const std::vector<std::string> expected = {
        "write " + kStart +
            "800003"
            "11000094"
            "800001"
            "2200"
            "87",
        "read 1 00",
        "write 800003"
        "11000062"
        "800001"
        "2200"
        "87",
        "read 1 00",
        "write " + kStart +
            "800003"
            "11000095"
            "800001"
            "2200"
            "87",
        "read 1 00",
        "write 800001"
        "200000"
        "800003"
        "1300ff"
        "800001"
        "87",
        "read 1 06",
        "write " + kStop,
    };
    EXPECT_EQ(sim.Lines(), expected);
    // The write of register 98 before it took one START and one STOP.
    EXPECT_EQ(sim.bridge.Engine().StartConditions(), 1u + 2u);
    EXPECT_EQ(sim.bridge.Engine().StopConditions(), 1u + 1u);
}

TEST_F(I2cRegistersTest, UnacknowledgedFirstByteStillClocksOutTheRest)
{
    SimLinkFixture nacking(WithFaults({"nack=1"}));
    ASSERT_EQ(nacking.link.InitLink(), 0u);
    nacking.Mark();
    const uint8_t bytes[3] = {0x94, 0x60, 0xB9};
    I2cStart(nacking.link);
    EXPECT_FALSE(I2cWriteBytes(nacking.link, bytes, 3));
    I2cStop(nacking.link);
    const std::vector<std::string> writes = nacking.Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1], "800003110000608000012200"
                         "87");
    EXPECT_EQ(writes[2], "800003110000b98000012200"
                         "87");
    // The engine dropped the transfer it did not acknowledge.
    EXPECT_EQ(nacking.bridge.Engine().Reg(96), 0x00);
    // An unacknowledged byte reads back as SDA left high by the pull-up.
    EXPECT_EQ(nacking.Lines()[1], "read 1 01");
}

TEST_F(I2cRegistersTest, ModifyRegReadsThenWritesTheMaskedValue)
{
    WriteReg(sim.link, 98, 0x06);
    ModifyReg(sim.link, 98, 0xFE, 0x80);
    EXPECT_EQ(sim.bridge.Engine().Reg(98), 0x86);
}

TEST_F(I2cRegistersTest, BankedWritesSelectTheBankEveryTime)
{
    WriteBankedReg(sim.link, 0x10, 0x36, 1);
    WriteBankedReg(sim.link, 0xFE, 0x26, 0x42);
    WriteBankedReg(sim.link, 0x10, 0x38, 7);
    EXPECT_EQ(sim.bridge.Engine().BankedReg(0x10, 0x36), 1);
    EXPECT_EQ(sim.bridge.Engine().BankedReg(0xFE, 0x26), 0x42);
    EXPECT_EQ(sim.bridge.Engine().BankedReg(0x10, 0x38), 7);
    EXPECT_EQ(sim.bridge.Engine().BankedReg(0xFE, 0x38), -1);
    // Four register writes per banked write, each of four USB writes.
    EXPECT_EQ(sim.Writes().size(), 3u * 4u * 4u);
}

TEST_F(I2cRegistersTest, BurstStreamsEveryByteInOneTransfer)
{
    uint8_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(WriteRegBurst(sim.link, data, 5));
    const std::vector<std::string> writes = sim.Writes();
    ASSERT_EQ(writes.size(), 2u + 5u + 1u);
    EXPECT_EQ(writes[1], "800003110000708000012200"
                         "87");
    EXPECT_EQ(writes[6], "800003110000058000012200"
                         "87");
    EXPECT_EQ(sim.bridge.Engine().StartConditions(), 1u);
}

// The shift commands of a register access, byte for byte as the host sends them, so that a test
// can put one on the wrong clock edge.
struct ShiftOpcodes {
    uint8_t byteOut = 0x11;
    uint8_t bitIn = 0x22;
    uint8_t byteIn = 0x20;
    uint8_t bitsOut = 0x13;
    bool bBytesAsBits = false; // a byte out as eight bits: bitsOut, 0x07, byte
};

bool WriteByteWith(CMpsseLink& link, uint8_t b, const ShiftOpcodes& op)
{
    for (uint8_t x : {0x80, 0x00, 0x03})
        link.Queue(x);
    const std::vector<uint8_t> shift = op.bBytesAsBits
                                           ? std::vector<uint8_t>{op.bitsOut, 0x07, b}
                                           : std::vector<uint8_t>{op.byteOut, 0x00, 0x00, b};
    for (uint8_t x : shift)
        link.Queue(x);
    for (uint8_t x :
         {uint8_t{0x80}, uint8_t{0x00}, uint8_t{0x01}, op.bitIn, uint8_t{0x00}, uint8_t{0x87}})
        link.Queue(x);
    link.Send();
    uint8_t ack = 0xFF;
    return link.ReadByte(&ack) && (ack & 0x01) == 0;
}

bool WriteRegWith(CMpsseLink& link, uint8_t reg, uint8_t value, const ShiftOpcodes& op)
{
    I2cStart(link);
    bool bAcked = true;
    for (uint8_t b : {uint8_t{0x94}, reg, value})
        bAcked = WriteByteWith(link, b, op) && bAcked;
    I2cStop(link);
    return bAcked;
}

uint8_t ReadRegWith(CMpsseLink& link, uint8_t reg, const ShiftOpcodes& op)
{
    I2cStart(link);
    WriteByteWith(link, 0x94, op);
    WriteByteWith(link, reg, op);
    I2cStart(link);
    WriteByteWith(link, 0x95, op);
    for (uint8_t x :
         {uint8_t{0x80}, uint8_t{0x00}, uint8_t{0x01}, op.byteIn, uint8_t{0x00}, uint8_t{0x00},
          uint8_t{0x80}, uint8_t{0x00}, uint8_t{0x03}, op.bitsOut, uint8_t{0x00}, uint8_t{0xFF},
          uint8_t{0x80}, uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x87}})
        link.Queue(x);
    link.Send();
    uint8_t value = 0;
    link.ReadByte(&value);
    I2cStop(link);
    return value;
}

ShiftOpcodes With(void (*change)(ShiftOpcodes&))
{
    ShiftOpcodes op;
    change(op);
    return op;
}

// A host that puts a shift command on the wrong clock edge fails its transaction on the
// simulated display as on the board; the host's own opcodes, and the same byte clocked out as
// eight bits on the right edge, go through.
TEST_F(I2cRegistersTest, WrongClockEdgeFailsTheTransaction)
{
    struct Case {
        const char* pszName;
        ShiftOpcodes op;
        bool bWriteAcked;
        uint8_t written;     // register 98 after the write of 0x06
        uint8_t read;        // what a read of register 98, holding 0x06, returns
        uint32_t nReadStops; // STOPs the engine saw during the read
    };
    const Case cases[] = {
        {"HostsOwnOpcodes", ShiftOpcodes{}, true, 0x06, 0x06, 1},
        {"BytesAsBitsOnTheFallingEdge", With([](ShiftOpcodes& o) { o.bBytesAsBits = true; }), true,
         0x06, 0x06, 1},
        // SDA moves with SCL high: STOPs and STARTs in place of bits, the address is lost. A
        // STOP for every 1 after a 0 in 0x94, 0x62 and 0x95 (3 + 2 + 4), and the read's own.
        {"ByteOutOnTheRisingEdge", With([](ShiftOpcodes& o) { o.byteOut = 0x10; }), false, 0x00,
         0xFF, 10},
        {"BitsOutOnTheRisingEdge", With([](ShiftOpcodes& o) {
             o.bBytesAsBits = true;
             o.bitsOut = 0x12;
         }),
         false, 0x00, 0xFF, 11}, // as above, and the not-acknowledge's
        // The acknowledge is sampled after the engine has let SDA go.
        {"AcknowledgeInOnTheFallingEdge", With([](ShiftOpcodes& o) { o.bitIn = 0x26; }), false,
         0x06, 0x06, 1},
        // Each bit is read after the engine has put out the next one.
        {"ByteInOnTheFallingEdge", With([](ShiftOpcodes& o) { o.byteIn = 0x24; }), true, 0x06, 0x0D,
         1},
        // The not-acknowledge becomes a STOP in the middle of the transfer.
        {"NotAcknowledgeOutOnTheRisingEdge", With([](ShiftOpcodes& o) { o.bitsOut = 0x12; }), true,
         0x06, 0x06, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SimLinkFixture display;
        ASSERT_EQ(display.link.InitLink(), 0u);
        CFlashEngine& engine = display.bridge.Engine();

        EXPECT_EQ(WriteRegWith(display.link, 98, 0x06, c.op), c.bWriteAcked);
        EXPECT_EQ(engine.Reg(98), c.written);

        ASSERT_TRUE(WriteReg(display.link, 98, 0x06));
        const uint32_t nStops = engine.StopConditions();
        EXPECT_EQ(ReadRegWith(display.link, 98, c.op), c.read);
        EXPECT_EQ(engine.StopConditions() - nStops, c.nReadStops);
        // Whatever the wrong stream did, the host's own next access still goes through.
        uint8_t value = 0;
        EXPECT_TRUE(ReadReg(display.link, 98, &value));
        EXPECT_EQ(value, 0x06);
    }
}

TEST_F(I2cRegistersTest, ReadWhoseAnswerNeverCameYieldsZeroAndFalse)
{
    WriteReg(sim.link, 98, 0x06);
    sim.bridge.Channel(0).SetSilent(true);
    uint8_t value = 0xAA;
    EXPECT_FALSE(ReadReg(sim.link, 98, &value));
    EXPECT_EQ(value, 0x00);
    // All of the read's bytes still went out, so the bus is left idle.
    EXPECT_EQ(sim.bridge.Engine().StopConditions(), 2u);
}

// PollReg over scripted answers: every register read takes three acknowledges and a value.
struct PollCase {
    const char* pszName;
    int32_t nReads;
    uint8_t mask;
    uint8_t expected;
    std::vector<int> values; // -1: the answer never arrives
    bool bResult;
    int nRegisterReads;
};

class PollRegTest : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollRegTest, StopsAtTheFirstMatchingReadAndNeverWaitsBetweenReads)
{
    const PollCase& c = GetParam();
    NiceMock<MockD2xxChannel> d2xx;
    CVirtualClock clock;
    std::deque<int> answers;
    for (int v : c.values) {
        answers.insert(answers.end(), {0, 0, 0});
        answers.push_back(v);
    }
    int nWrites = 0;
    ON_CALL(d2xx, Write(_, _, _, _))
        .WillByDefault([&](D2xxHandle, const void*, uint32_t n, uint32_t* pn) {
            ++nWrites;
            *pn = n;
            return kD2xxOk;
        });
    ON_CALL(d2xx, Read(_, _, _, _)).WillByDefault([&](D2xxHandle, void* p, uint32_t, uint32_t* pn) {
        if (answers.empty() || answers.front() < 0) {
            *pn = 0;
            return kD2xxIoError;
        }
        *static_cast<uint8_t*>(p) = static_cast<uint8_t>(answers.front());
        answers.pop_front();
        *pn = 1;
        return kD2xxOk;
    });
    CMpsseLink link(d2xx, clock);

    EXPECT_EQ(PollReg(link, 111, c.mask, c.expected, c.nReads), c.bResult);
    EXPECT_EQ(nWrites, 5 * c.nRegisterReads);
    EXPECT_EQ(clock.Now().count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollRegTest,
    ::testing::Values(PollCase{"NoReads", 0, 0x01, 0x00, {}, false, 0},
                      PollCase{"NegativeReads", -3, 0x01, 0x00, {}, false, 0},
                      PollCase{"MaskZeroMatchesAnything", 600, 0x00, 0x55, {0xA7}, true, 1},
                      PollCase{"MetOnTheLastRead", 3, 0x01, 0x00, {0x01, 0x01, 0xFE}, true, 3},
                      PollCase{"NeverMet", 3, 0x01, 0x00, {0x01, 0x01, 0x01}, false, 3},
                      PollCase{"ExpectedIsMasked", 5, 0x80, 0xFF, {0x00, 0x80}, true, 2},
                      PollCase{"MissingAnswerNeverMatches", 3, 0x01, 0x00, {-1}, false, 3}),
    [](const auto& info) { return std::string(info.param.pszName); });

// PollReg with a floor, over scripted register reads on a virtual clock that reads do not move:
// only the link's pauses do. Past the script's end its last value repeats.
struct FloorCase {
    const char* pszName;
    int32_t nReads;
    int64_t nFloorUs;
    std::vector<int> values; // -1: the answer never arrives
    int nStopAtRead;         // the run is stopped as this register read begins (0: never)
    bool bResult;
    int nRegisterReads; // -1: more than nReads
    bool bFloorPassed;  // the clock stands at or past the floor when the poll returns
};

class PollRegFloorTest : public ::testing::TestWithParam<FloorCase> {};

TEST_P(PollRegFloorTest, FailsOnlyOnceBothCountAndFloorHavePassed)
{
    const FloorCase& c = GetParam();
    NiceMock<MockD2xxChannel> d2xx;
    CVirtualClock clock;
    std::stop_source stop;
    CRunStopScope scope(stop.get_token());
    int nWrites = 0;
    int nAnswers = 0;
    ON_CALL(d2xx, Write(_, _, _, _))
        .WillByDefault([&](D2xxHandle, const void*, uint32_t n, uint32_t* pn) {
            if (nWrites % 5 == 0 && nWrites / 5 + 1 == c.nStopAtRead)
                stop.request_stop();
            ++nWrites;
            *pn = n;
            return kD2xxOk;
        });
    ON_CALL(d2xx, Read(_, _, _, _)).WillByDefault([&](D2xxHandle, void* p, uint32_t, uint32_t* pn) {
        // Three acknowledges, then the value.
        const int nRead = nAnswers / 4;
        const int v = nAnswers % 4 < 3 ? 0 : c.values[std::min<size_t>(nRead, c.values.size() - 1)];
        ++nAnswers;
        if (v < 0) {
            *pn = 0;
            return kD2xxIoError;
        }
        *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
        *pn = 1;
        return kD2xxOk;
    });
    CMpsseLink link(d2xx, clock);
    const std::chrono::microseconds floor(c.nFloorUs);

    EXPECT_EQ(PollReg(link, 96, 0x01, 0x00, c.nReads, floor), c.bResult);
    // Register reads begun, each of five USB writes (those of a stopped run never go out).
    const int nRegisterReads = (nWrites + 4) / 5;
    if (c.nRegisterReads < 0) {
        EXPECT_GT(nRegisterReads, c.nReads);
    } else {
        EXPECT_EQ(nRegisterReads, c.nRegisterReads);
    }
    EXPECT_EQ(clock.Now() >= floor, c.bFloorPassed) << clock.Now().count();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollRegFloorTest,
    ::testing::Values(
        FloorCase{"MetWithinTheCountNeverWaits", 3, 1000, {0x01, 0x00}, 0, true, 2, false},
        FloorCase{"ReadsOnPastTheCountUntilTheFloor", 3, 1000, {0x01}, 0, false, -1, true},
        FloorCase{"MetPastTheCountBeforeTheFloor",
                  3,
                  1000000,
                  {0x01, 0x01, 0x01, 0x01, 0x00},
                  0,
                  true,
                  5,
                  false},
        FloorCase{"NoFloorEndsAtTheCount", 3, 0, {0x01}, 0, false, 3, true},
        FloorCase{"NoReadsEvenWithAFloor", 0, 1000, {0x00}, 0, false, 0, false},
        // A device whose answers stopped cannot meet the condition: the poll ends at its count.
        FloorCase{"LostDeviceEndsAtTheCount", 3, 2000000, {-1}, 0, false, 3, false},
        // A stopped run leaves the device at once and does not wait out the floor.
        FloorCase{"StoppedRunEndsAtOnce", 3, 2000000, {0x01}, 2, false, 2, false},
        FloorCase{"StoppedPastTheCountEndsAtOnce", 3, 2000000, {0x01}, 6, false, 6, false}),
    [](const auto& info) { return std::string(info.param.pszName); });

} // namespace
