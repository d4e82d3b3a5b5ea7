#include "dispfw/i2c_registers.h"
#include "tests/dispfw/mock_d2xx.h"
#include "tests/dispfw/sim_link_fixture.h"

#include <gtest/gtest.h>

#include <deque>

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
    NiceMock<MockD2xx> d2xx;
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

} // namespace
