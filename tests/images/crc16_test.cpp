/*
 * Checks that CalcCrc16 writes the CRC-16/MODBUS of the first nCount bytes into a two-byte output,
 * low byte first. The cases cover standard check inputs, single bytes and a count shorter than the
 * data, and show that a zero or negative count leaves the initial value 0xFFFF.
 */
#include "images/image_decrypt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CrcCase {
    const char* pszName;
    std::vector<uint8_t> data;
    int32_t nCount;
    uint8_t expected[2]; // as an image stores it: low byte first
};

TEST(CalcCrc16Test, MatchesModbusCheckValuesLowByteFirst)
{
    const std::vector<uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const CrcCase cases[] = {
        {"check string 123456789", digits, 9, {0x37, 0x4B}},
        {"single zero byte", {0x00}, 1, {0xBF, 0x40}},
        {"single 0xFF byte", {0xFF}, 1, {0xFF, 0x00}},
        {"only the count is read", digits, 1, {0x7E, 0x94}}, // CRC of "1"
        {"nothing", {}, 0, {0xFF, 0xFF}},
        {"negative count processes nothing", digits, -5, {0xFF, 0xFF}},
        {"modbus frame 01 03 00 00 00 0A", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 6, {0xC5, 0xCD}},
    };
    for (const CrcCase& c : cases) {
        // Preset to 0x5A so that a case where CalcCrc16 left the output unwritten cannot pass by
        // chance.
        uint8_t out[2] = {0x5A, 0x5A};
        CalcCrc16(c.data.data(), c.nCount, out);
        EXPECT_EQ(out[0], c.expected[0]) << c.pszName;
        EXPECT_EQ(out[1], c.expected[1]) << c.pszName;
    }
}

} // namespace
