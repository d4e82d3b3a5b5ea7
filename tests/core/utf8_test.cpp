#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Where wchar_t has 16 bits a character beyond the basic plane is a surrogate pair.
const std::wstring kGrinning = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                                    : std::wstring{wchar_t(0x1F600)};

TEST(Utf8, EveryCharacterOfTheSystemsTextsRoundTrips)
{
    struct CCase {
        std::wstring wide;
        std::string utf8;
    };
    const CCase cases[] = {
        {L"", ""},
        {L"Writting FX3(Flash) Data", "Writting FX3(Flash) Data"},
        {L"\u00e9", "\xc3\xa9"},
        {L"\u20ac 5", "\xe2\x82\xac 5"},
        {L"\uFFFD", "\xef\xbf\xbd"},
        {kGrinning, "\xf0\x9f\x98\x80"},
        {L"a" + kGrinning + L"b", "a\xf0\x9f\x98\x80"
                                  "b"},
    };
    for (const CCase& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(FromUtf8(c.utf8), c.wide) << c.utf8;
    }
}

TEST(Utf8, WhatDoesNotConvertBecomesOneReplacementAndNothingIsSkipped)
{
    const std::wstring kBad = L"\uFFFD";
    struct CCase {
        std::string utf8;
        std::wstring wide;
    };
    const CCase cases[] = {
        {"\x80", kBad}, // a continuation byte alone
        {"\xc3", kBad}, // cut short at the end
        {"\xc3"
         "A",
         kBad + L"A"},                                   // cut short by the next character
        {"\xc0\x80", kBad + kBad},                       // an overlong NUL
        {"\xe0\x80\xaf", kBad + kBad + kBad},            // an overlong slash
        {"\xed\xa0\x80", kBad + kBad + kBad},            // a surrogate, encoded
        {"\xf4\x90\x80\x80", kBad + kBad + kBad + kBad}, // beyond U+10FFFF
        {"\xff"
         "ok",
         kBad + L"ok"},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(FromUtf8(c.utf8), c.wide) << testing::PrintToString(c.utf8);

    // A lone surrogate in a wide text, or (with 32-bit wchar_t) a value that is no character.
    EXPECT_EQ(ToUtf8(std::wstring{L'a', wchar_t(0xDC00), L'b'}), "a\xef\xbf\xbd"
                                                                 "b");
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(ToUtf8(std::wstring{wchar_t(0x110000)}), "\xef\xbf\xbd");
    }
}

} // namespace
