#include "sim/i2c_transcript.h"
#include "sim/sim_ftdi_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the wires as a bus master (and a device pulling SDA) would, level by level.
struct Wires {
    CI2cTranscript transcript;
    bool bScl = true;
    bool bSda = true;
    void Set(bool scl, bool sda)
    {
        bScl = scl;
        bSda = sda;
        transcript.OnLines(bScl, bSda);
    }
    void Start() { Set(true, true), Set(true, false), Set(false, false); }
    void RepeatedStart() { Set(false, true), Set(true, true), Set(true, false), Set(false, false); }
    void Stop() { Set(false, false), Set(true, false), Set(true, true); }
    void Bit(bool b) { Set(false, b), Set(true, b), Set(false, b); }
    void Byte(uint8_t value, bool bAck)
    {
        for (int i = 7; i >= 0; --i)
            Bit(((value >> i) & 1) != 0);
        Bit(!bAck);
    }
};

TEST(I2cTranscriptTest, DecodesTransactionsFromTheWiresAlone)
{
    Wires w;
    // A register write, acknowledged throughout.
    w.Start();
    w.Byte(0x94, true);
    w.Byte(0x60, true);
    w.Byte(0xB9, true);
    w.Stop();
    // A register read through a repeated start, its byte answered with a NACK.
    w.Start();
    w.Byte(0x94, true);
    w.Byte(0x75, true);
    w.RepeatedStart();
    w.Byte(0x95, true);
    w.Byte(0x3C, false);
    w.Stop();
    // A byte cut short by a stop, and a transaction still under way.
    w.Start();
    w.Byte(0x94, false);
    for (const bool b : {true, false, true})
        w.Bit(b);
    w.Stop();
    w.Start();
    w.Byte(0x94, true);
    w.Bit(true);

    const std::vector<std::string> expected = {
        "S 94+ 60+ B9+ P",
        "S 94+ 75+ Sr 95+ 3C- P",
        "S 94- ?3 P",
        "S 94+ ?1",
    };
    EXPECT_EQ(w.transcript.Lines(), expected);
}

TEST(I2cTranscriptTest, LevelsThatDoNotChangeAndPulsesAroundAStartCarryNoBit)
{
    Wires w;
    w.Set(true, true);
    w.Set(true, true);
    w.Start();
    w.Set(false, false); // the same levels again
    w.Byte(0x94, true);
    // The rising edge before a repeated start is no ninth bit of anything.
    w.RepeatedStart();
    w.Byte(0x95, true);
    w.Stop();
    EXPECT_EQ(w.transcript.Lines(), std::vector<std::string>({"S 94+ Sr 95+ P"}));
}

// The simulated chip takes a write in pieces of its 4 KiB transmit buffer and its answers in
// pieces of its receive buffer: each further piece costs a round trip, and is counted.
TEST(SimFtdiChannelTest, WritesAndAnswersBeyondTheChipsBuffersCostAndCount)
{
    struct NoBus final : IMpsseBus {
        void OnLines(bool, bool) override {}
        bool PullsSdaLow() const override { return false; }
        uint8_t StatusInputs() const override { return 0; }
    };
    const struct {
        uint32_t nPinReads; // 0x81 commands: one answer byte each
        uint32_t nFiller;   // 0x80 commands of three bytes
        int64_t nRoundTrips;
        uint64_t nOversizeWrites;
        uint64_t nOversizeAnswers;
    } cases[] = {
        {1, 0, 1, 0, 0},    {1, 1365, 1, 0, 0}, // 4,096 bytes: fits
        {1, 1366, 2, 1, 0},                     // 4,099 bytes: one more piece
        {4096, 0, 1, 0, 0},                     // 4,096 answers: fit
        {4097, 0, 3, 1, 1},                     // 4,097 bytes and as many answers
    };
    for (const auto& c : cases) {
        CVirtualClock clock;
        NoBus bus;
        CMpsseEngine mpsse(clock, bus);
        CSimFtdiChannel channel(clock, &mpsse, 125);
        channel.SetBitMode(0, kD2xxBitModeMpsse);
        std::vector<uint8_t> stream;
        for (uint32_t i = 0; i < c.nFiller; ++i)
            stream.insert(stream.end(), {0x80, 0x00, 0x00});
        stream.insert(stream.end(), c.nPinReads, 0x81);
        const auto before = clock.Now();
        ASSERT_EQ(channel.Write(stream.data(), static_cast<uint32_t>(stream.size())), kD2xxOk);
        EXPECT_EQ((clock.Now() - before).count(), c.nRoundTrips * 125) << stream.size();
        EXPECT_EQ(channel.OversizeWrites(), c.nOversizeWrites) << stream.size();
        EXPECT_EQ(channel.OversizeAnswers(), c.nOversizeAnswers) << stream.size();
        EXPECT_EQ(channel.LargestWrite(), stream.size());
        EXPECT_EQ(channel.MostAnswers(), c.nPinReads);
    }
}

} // namespace
