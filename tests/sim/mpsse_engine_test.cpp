#include "sim/mpsse_engine.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A bus that records the line levels it sees and can hold SDA low itself. With a byte to
// transmit it sends it as an I2C device does: each bit on SDA from one falling SCL edge to the
// next, the first one at once, and SDA released after the eighth.
class CRecordingBus final : public IMpsseBus {
public:
    void OnLines(bool bScl, bool bSda) override
    {
        if (!levels.empty() && levels.back() == std::make_pair(bScl, bSda))
            return;
        if (!levels.empty() && levels.back().first && bScl && levels.back().second && !bSda)
            ++nStarts;
        if (!levels.empty() && levels.back().first && bScl && !levels.back().second && bSda)
            ++nStops;
        if (!levels.empty() && !levels.back().first && bScl)
            sampled.push_back(bSda);
        if (!levels.empty() && levels.back().first && !bScl)
            ++nTxBit;
        levels.emplace_back(bScl, bSda);
    }
    bool PullsSdaLow() const override
    {
        if (transmit && nTxBit < 8)
            return (*transmit & (0x80 >> nTxBit)) == 0;
        return bPull;
    }
    uint8_t StatusInputs() const override { return inputs; }

    std::vector<std::pair<bool, bool>> levels;
    std::vector<bool> sampled; // SDA at every rising SCL edge
    int nStarts = 0;
    int nStops = 0;
    bool bPull = false;
    uint8_t inputs = 0x20;
    std::optional<uint8_t> transmit;
    int nTxBit = 0;
};

struct Mpsse {
    Mpsse() : engine(clock, bus)
    {
        const std::vector<uint8_t> setup = {0x8A, 0x97, 0x8C, 0x86, 0x4A, 0x00, 0x85};
        Run(setup);
    }
    std::vector<uint8_t> Run(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> answers;
        nFlushed = 0;
        engine.Run(bytes.data(), bytes.size(), answers, nFlushed);
        return answers;
    }
    CVirtualClock clock;
    CRecordingBus bus;
    CMpsseEngine engine;
    size_t nFlushed = 0;
};

TEST(MpsseEngineTest, HostThatDoesNotReleaseSdaReadsItsOwnLevel)
{
    struct Case {
        uint8_t value;
        uint8_t direction;
        bool bDevicePulls;
        uint8_t bit;
    };
    const Case cases[] = {
        {0x00, 0x01, false, 1}, // released, nobody pulls: the pull-up
        {0x00, 0x01, true, 0},  // released, the device acknowledges
        {0x00, 0x03, false, 0}, // the host still drives SDA low: it reads itself
        {0x02, 0x03, true, 0},  // open drain: a driven high loses to the device
    };
    for (const Case& c : cases) {
        Mpsse m;
        m.bus.bPull = c.bDevicePulls;
        const std::vector<uint8_t> answers = m.Run({0x80, c.value, c.direction, 0x22, 0x00, 0x87});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0] & 0x01, c.bit) << int(c.value) << " " << int(c.direction);
        EXPECT_EQ(m.nFlushed, 1u);
    }
}

TEST(MpsseEngineTest, ByteOutClocksEightBitsMostSignificantFirstAtTheConfiguredRate)
{
    Mpsse m;
    const auto before = m.clock.Now();
    m.Run({0x80, 0x00, 0x03, 0x11, 0x00, 0x00, 0xA5});
    const std::vector<bool> bits = {true, false, true, false, false, true, false, true};
    EXPECT_EQ(m.bus.sampled, bits);
    // 60 MHz / ((1 + 74) * 2) = 400 kHz, stretched by half by three-phase clocking.
    EXPECT_EQ(m.clock.Now() - before, std::chrono::microseconds(30));
    EXPECT_EQ(m.engine.ClockedBits(), 8u);
}

TEST(MpsseEngineTest, StartOnlyWhenSdaFallsWithSclHeld)
{
    Mpsse m;
    // SCL low, SDA low, then both released and driven high together: no START.
    m.Run({0x80, 0x00, 0x03, 0x80, 0x03, 0x03});
    EXPECT_EQ(m.bus.nStarts, 0);
    // Then SDA falls with SCL high: a START.
    m.Run({0x80, 0x01, 0x03});
    EXPECT_EQ(m.bus.nStarts, 1);
    // SCL falling and SDA rising in one command: the clock goes first, so no condition.
    m.Run({0x80, 0x02, 0x03});
    EXPECT_EQ(m.bus.nStarts, 1);
    EXPECT_EQ(m.bus.levels.back(), std::make_pair(false, true));
}

// The host clocks I2C with SCL idling low: it drives SDA on the falling edge, so that SDA holds
// still while SCL is high, and samples on the rising edge, while the device holds SDA still.
// The same commands on the other edge move SDA with SCL high (a START or STOP on the bus) or
// read each bit after the device has moved on to the next.
TEST(MpsseEngineTest, ShiftCommandsDriveAndSampleOnTheEdgesTheirOpcodesName)
{
    struct Case {
        const char* pszName;
        std::vector<uint8_t> command;  // after SCL and SDA are driven low
        std::optional<uint8_t> device; // what the device transmits meanwhile
        int nConditions;               // STARTs and STOPs the bus saw
        std::vector<uint8_t> answers;
    };
    // 0xA5 alternates often enough that every move of SDA on the wrong edge shows; 0x7F is an
    // acknowledge, SDA held low for one clock and released.
    const Case cases[] = {
        {"ByteOutOnFallingEdge", {0x11, 0x00, 0x00, 0xA5}, {}, 0, {}},
        {"ByteOutOnRisingEdge", {0x10, 0x00, 0x00, 0xA5}, {}, 7, {}},
        {"BitsOutOnFallingEdge", {0x13, 0x07, 0xA5}, {}, 0, {}},
        {"BitsOutOnRisingEdge", {0x12, 0x07, 0xA5}, {}, 7, {}},
        {"ByteInOnRisingEdge", {0x80, 0x00, 0x01, 0x20, 0x00, 0x00}, 0xA5, 0, {0xA5}},
        {"ByteInOnFallingEdge", {0x80, 0x00, 0x01, 0x24, 0x00, 0x00}, 0xA5, 0, {0x4B}},
        {"BitInOnRisingEdge", {0x80, 0x00, 0x01, 0x22, 0x00}, 0x7F, 0, {0x00}},
        {"BitInOnFallingEdge", {0x80, 0x00, 0x01, 0x26, 0x00}, 0x7F, 0, {0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Mpsse m;
        m.Run({0x80, 0x00, 0x03});
        m.bus.transmit = c.device;
        m.bus.nTxBit = 0;
        const int nBefore = m.bus.nStarts + m.bus.nStops;
        EXPECT_EQ(m.Run(c.command), c.answers);
        EXPECT_EQ(m.bus.nStarts + m.bus.nStops - nBefore, c.nConditions);
    }
}

TEST(MpsseEngineTest, CommandsMayArriveInPiecesAndInvalidOnesAreEchoed)
{
    Mpsse m;
    EXPECT_TRUE(m.Run({0x80, 0x00}).empty());
    EXPECT_TRUE(m.Run({0x03}).empty());
    EXPECT_EQ(m.engine.LowDirection(), 0x03);
    EXPECT_EQ(m.Run({0xAA, 0xAB}), (std::vector<uint8_t>{0xFA, 0xAA, 0xFA, 0xAB}));
    EXPECT_EQ(m.nFlushed, 0u);
}

TEST(MpsseEngineTest, PinReadShowsLinesAndStatusInputs)
{
    Mpsse m;
    m.bus.inputs = 0x10;
    const std::vector<uint8_t> answers = m.Run({0x80, 0x00, 0x00, 0x81});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0] & 0x37, 0x17);
}

TEST(MpsseEngineTest, BitModeResetReleasesThePinsAndRestoresTheDefaultClock)
{
    Mpsse m;
    m.Run({0x80, 0x00, 0x03});
    m.engine.Reset();
    EXPECT_EQ(m.engine.LowDirection(), 0x00);
    EXPECT_TRUE(m.engine.IsDivideBy5());
    EXPECT_FALSE(m.engine.IsThreePhase());
}

} // namespace
