/*
 * Checks ParseNumber and ParseNumberChecked against one table of texts, syntaxes and bounds. Both
 * must accept the same texts, and both must leave the output alone when they refuse one. Calls
 * without a bound then show that the output's own type limits the value.
 */
#include "core/parse_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// One row: the text, the syntax it is read as, the upper bound nMax, the expected result, and the
// value expected only when that result is kOk.
struct CCase {
    const char* pszText;
    ENumberSyntax syntax;
    uint32_t nMax;
    ENumberParse result;
    uint32_t nValue;
};

TEST(ParseNumber, TheWholeTextIsOneNumberOfItsSyntaxWithinItsBound)
{
    // Bounding by UINT32_MAX leaves only the uint32_t type itself to limit the value.
    constexpr uint32_t kAny = UINT32_MAX;
    using enum ENumberSyntax;
    using enum ENumberParse;
    const CCase cases[] = {
        {"0", kDecimal, kAny, kOk, 0},
        {"4294967295", kDecimal, kAny, kOk, 4294967295u},
        {"4294967296", kDecimal, kAny, kTooLarge, 0}, // beyond the type
        {"101", kDecimal, 100, kTooLarge, 0},         // beyond the caller's bound
        {"100", kDecimal, 100, kOk, 100},
        {"010", kDecimal, kAny, kOk, 10}, // never octal
        {"", kDecimal, kAny, kNotANumber, 0},
        {"-1", kDecimal, kAny, kNotANumber, 0},
        {"+1", kDecimal, kAny, kNotANumber, 0},
        {" 1", kDecimal, kAny, kNotANumber, 0},
        {"1 ", kDecimal, kAny, kNotANumber, 0},
        {"4x", kDecimal, kAny, kNotANumber, 0},
        {"0x10", kDecimal, kAny, kNotANumber, 0},
        {"ff", kDecimal, kAny, kNotANumber, 0},
        {"0238", kHex, kAny, kOk, 0x238},
        {"FfFf", kHex, 0xFFFF, kOk, 0xFFFF},
        {"10000", kHex, 0xFFFF, kTooLarge, 0},
        {"0x238", kHex, kAny, kNotANumber, 0},
        {"0x238", kHexPrefixed, kAny, kOk, 0x238},
        {"0238", kHexPrefixed, kAny, kOk, 0x238},
        {"0x", kHexPrefixed, kAny, kNotANumber, 0},
        {"0x-1", kHexPrefixed, kAny, kNotANumber, 0},
        {"40", kDecimalOrHex, kAny, kOk, 40},
        {"0x28", kDecimalOrHex, kAny, kOk, 40},
        {"0X1f", kDecimalOrHex, kAny, kOk, 31},
        {"1f", kDecimalOrHex, kAny, kNotANumber, 0},
        {"0x+1", kDecimalOrHex, kAny, kNotANumber, 0},
        // Too large for any type: still a number, refused for its size alone.
        {"99999999999999999999", kDecimal, kAny, kTooLarge, 0},
        {"0xfffffffffffffffffffff", kDecimalOrHex, kAny, kTooLarge, 0},
        {"99999999999999999999x", kDecimal, kAny, kNotANumber, 0},
    };
    for (const CCase& c : cases) {
        const bool bOk = c.result == ENumberParse::kOk;
        // 12345 is a value no refused row expects, so finding it still there after a refusal shows
        // the output was not written.
        uint32_t nValue = 12345;
        EXPECT_EQ(ParseNumber(c.pszText, nValue, c.syntax, c.nMax), bOk) << c.pszText;
        EXPECT_EQ(nValue, bOk ? c.nValue : 12345u) << c.pszText << ": untouched when refused";
        nValue = 12345;
        // The checked form must also tell why a text was refused: kTooLarge for a number over its
        // bound, kNotANumber for anything else.
        EXPECT_EQ(ParseNumberChecked(c.pszText, nValue, c.syntax, c.nMax), c.result) << c.pszText;
        EXPECT_EQ(nValue, bOk ? c.nValue : 12345u) << c.pszText;
    }

    // With no bound given, the type's range is the bound: 65536 is one more than the uint16_t
    // maximum of 65535.
    uint16_t wWord = 0;
    EXPECT_FALSE(ParseNumber("65536", wWord)) << "the type bounds it too";
    uint64_t nLarge = 0;
    EXPECT_TRUE(ParseNumber("18446744073709551615", nLarge));
    EXPECT_EQ(nLarge, UINT64_MAX);
}

} // namespace
