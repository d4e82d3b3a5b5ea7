#include "wire/mpsse_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bytes are spelt out as numbers here, as the chip's datasheet gives them, so that a wrong
// name in the opcodes header shows as a wrong decoding.
struct CDecodeCase {
    const char* pszName;
    std::vector<uint8_t> bytes;
    std::vector<std::string> commands;
};

TEST(MpsseDecoder, StreamsReadAsTheirCommands)
{
    const CDecodeCase cases[] = {
        {"Empty", {}, {}},
        {"ClockSwitches",
         {0x8A, 0x97, 0x8C, 0x8B, 0x96, 0x8D, 0x84, 0x85},
         {"divide-by-5-off", "adaptive-clock-off", "three-phase-on", "divide-by-5-on",
          "adaptive-clock-on", "three-phase-off", "loopback-on", "loopback-off"}},
        {"PinsAndFlow",
         {0x80, 0x03, 0x13, 0x82, 0x00, 0xFF, 0x81, 0x83, 0x87},
         {"set-low-byte value=0x03 direction=0x13", "set-high-byte value=0x00 direction=0xff",
          "read-low-byte", "read-high-byte", "send-immediate"}},
        {"ClockDivisorLowByteFirst",
         {0x86, 0x4A, 0x00, 0x86, 0x34, 0x12},
         {"clock-divisor 74", "clock-divisor 4660"}},
        {"ByteShiftOutCountsFromOne",
         {0x11, 0x01, 0x00, 0xAB, 0xCD},
         {"shift-out bytes=2 msb-first out=falling data=abcd"}},
        {"ByteShiftInHasNoData",
         {0x20, 0xFF, 0xFF, 0x87},
         {"shift-in bytes=65536 msb-first in=rising", "send-immediate"}},
        {"BitShiftsTakeOneLengthByte",
         {0x13, 0x07, 0xA5, 0x22, 0x00, 0x13, 0x00, 0x00},
         {"shift-out bits=8 msb-first out=falling data=a5", "shift-in bits=1 msb-first in=rising",
          "shift-out bits=1 msb-first out=falling data=00"}},
        {"BitCountIsItsLowThreeBits", {0x22, 0x0A}, {"shift-in bits=3 msb-first in=rising"}},
        {"BothWaysLeastSignificantFirst",
         {0x39, 0x00, 0x00, 0x5A, 0x3E, 0x02, 0x07},
         {"shift-out-in bytes=1 lsb-first out=falling in=rising data=5a",
          "shift-out-in bits=3 lsb-first out=rising in=falling data=07"}},
        {"SyncOpcodes", {0xAA, 0xAB}, {"sync 0xaa", "sync 0xab"}},
        // A TMS shift is not known to the engine: it echoes the opcode and reads its arguments
        // as opcodes of their own.
        {"UnknownOpcodesTakeOneByte",
         {0x4B, 0x01, 0x02, 0x00, 0xFA, 0x87},
         {"unknown 0x4b", "unknown 0x01", "unknown 0x02", "unknown 0x00", "unknown 0xfa",
          "send-immediate"}},
        {"CutArguments", {0x87, 0x80, 0x03}, {"send-immediate", "cut set-low-byte: 2 of 3 bytes"}},
        {"CutByteShiftData", {0x11, 0x03, 0x00, 0xAA, 0xBB}, {"cut shift-out: 5 of 7 bytes"}},
        {"CutByteShiftLength", {0x11, 0x03}, {"cut shift-out: 2 of at least 3 bytes"}},
        {"CutBitShiftData", {0x13, 0x07}, {"cut shift-out: 2 of 3 bytes"}},
        {"CutBitShiftRead", {0x22}, {"cut shift-in: 1 of 2 bytes"}},
        {"CutByteShiftRead", {0x20, 0x00}, {"cut shift-in: 2 of 3 bytes"}},
    };
    for (const CDecodeCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(DecodeMpsseCommands(c.bytes.data(), c.bytes.size()), c.commands);
    }
}

// Every prefix of a stream is a write that may have stopped anywhere: it reads as the whole
// commands before the stop and at most one cut one, from a buffer of exactly its size (so that
// AddressSanitizer sees any read past it).
TEST(MpsseDecoder, AWriteStoppedAnywhereReadsNoFurtherThanItsBytes)
{
    const std::vector<uint8_t> stream = {0x8A, 0x80, 0x03, 0x13, 0x11, 0x02, 0x00, 0x01,
                                         0x02, 0x03, 0x13, 0x07, 0xA5, 0x86, 0x4A, 0x00,
                                         0x22, 0x00, 0x20, 0x01, 0x00, 0x4B, 0x87};
    const std::vector<std::string> whole = DecodeMpsseCommands(stream.data(), stream.size());
    ASSERT_EQ(whole.size(), 9u);
    for (size_t n = 0; n < stream.size(); ++n) {
        SCOPED_TRACE(n);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[n == 0 ? 1 : n]);
        std::copy(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(n), exact.get());
        std::vector<std::string> commands = DecodeMpsseCommands(exact.get(), n);
        if (!commands.empty() && commands.back().rfind("cut ", 0) == 0)
            commands.pop_back();
        ASSERT_LE(commands.size(), whole.size());
        EXPECT_EQ(commands,
                  std::vector<std::string>(
                      whole.begin(), whole.begin() + static_cast<ptrdiff_t>(commands.size())));
    }
}

TEST(MpsseDecoder, LengthsSplitAStreamAsTheEngineReadsIt)
{
    const uint8_t shiftOut[] = {0x11, 0xFF, 0x00};
    EXPECT_EQ(MpsseCommandLength(shiftOut, 1), 3u) << "the length is not there yet";
    EXPECT_EQ(MpsseCommandLength(shiftOut, 3), 3u + 256u);
    const uint8_t others[] = {0x20, 0x13, 0x22, 0x80, 0x86, 0x87, 0x4B};
    const size_t lengths[] = {3, 3, 2, 3, 3, 1, 1};
    for (size_t i = 0; i < sizeof(others); ++i)
        EXPECT_EQ(MpsseCommandLength(&others[i], 1), lengths[i]) << "opcode " << int{others[i]};
}

} // namespace
