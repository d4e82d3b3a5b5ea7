#include "core/parse_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct CCase {
    const char* pszText;
    ENumberSyntax syntax;
    uint32_t nMax;
    bool bOk;
    uint32_t nValue;
};

TEST(ParseNumber, TheWholeTextIsOneNumberOfItsSyntaxWithinItsBound)
{
    constexpr uint32_t kAny = UINT32_MAX;
    using enum ENumberSyntax;
    const CCase cases[] = {
        {"0", kDecimal, kAny, true, 0},
        {"4294967295", kDecimal, kAny, true, 4294967295u},
        {"4294967296", kDecimal, kAny, false, 0}, // beyond the type
        {"101", kDecimal, 100, false, 0},         // beyond the caller's bound
        {"100", kDecimal, 100, true, 100},
        {"010", kDecimal, kAny, true, 10}, // never octal
        {"", kDecimal, kAny, false, 0},
        {"-1", kDecimal, kAny, false, 0},
        {"+1", kDecimal, kAny, false, 0},
        {" 1", kDecimal, kAny, false, 0},
        {"1 ", kDecimal, kAny, false, 0},
        {"4x", kDecimal, kAny, false, 0},
        {"0x10", kDecimal, kAny, false, 0},
        {"ff", kDecimal, kAny, false, 0},
        {"0238", kHex, kAny, true, 0x238},
        {"FfFf", kHex, 0xFFFF, true, 0xFFFF},
        {"10000", kHex, 0xFFFF, false, 0},
        {"0x238", kHex, kAny, false, 0},
        {"0x238", kHexPrefixed, kAny, true, 0x238},
        {"0238", kHexPrefixed, kAny, true, 0x238},
        {"0x", kHexPrefixed, kAny, false, 0},
        {"0x-1", kHexPrefixed, kAny, false, 0},
        {"40", kDecimalOrHex, kAny, true, 40},
        {"0x28", kDecimalOrHex, kAny, true, 40},
        {"0X1f", kDecimalOrHex, kAny, true, 31},
        {"1f", kDecimalOrHex, kAny, false, 0},
        {"0x+1", kDecimalOrHex, kAny, false, 0},
    };
    for (const CCase& c : cases) {
        uint32_t nValue = 12345;
        EXPECT_EQ(ParseNumber(c.pszText, nValue, c.syntax, c.nMax), c.bOk) << c.pszText;
        EXPECT_EQ(nValue, c.bOk ? c.nValue : 12345u) << c.pszText << ": untouched when refused";
    }

    uint16_t wWord = 0;
    EXPECT_FALSE(ParseNumber("65536", wWord)) << "the type bounds it too";
    uint64_t nLarge = 0;
    EXPECT_TRUE(ParseNumber("18446744073709551615", nLarge));
    EXPECT_EQ(nLarge, UINT64_MAX);
}

} // namespace
