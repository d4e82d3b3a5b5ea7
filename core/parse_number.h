#pragma once

// The one reading of a number from text, for command lines and for files such as sysfs
// attributes: the whole text must be the number, with nothing around it (no sign, no blanks,
// no suffix), and it must fit both the type and the caller's bound. A value from the outside
// is never trusted to be small.

#include <charconv>
#include <concepts>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

enum class ENumberSyntax {
    kDecimal,      // 0-9
    kHex,          // 0-9, a-f, A-F
    kHexPrefixed,  // hexadecimal digits, with or without "0x" before them
    kDecimalOrHex, // decimal digits, or hexadecimal ones after "0x"
};

enum class ENumberParse {
    kOk,
    kNotANumber, // not a number of that syntax (empty, a sign, a blank, a suffix, ...)
    kTooLarge,   // a number of that syntax, but above what the type holds or the caller allows
};

// Leaves value as it was unless the text is a number of that syntax within nMax.
template <std::unsigned_integral T>
ENumberParse ParseNumberChecked(std::string_view text, T& value,
                                ENumberSyntax syntax = ENumberSyntax::kDecimal,
                                T nMax = std::numeric_limits<T>::max())
{
    int nBase =
        syntax == ENumberSyntax::kDecimal || syntax == ENumberSyntax::kDecimalOrHex ? 10 : 16;
    const bool bPrefixAllowed =
        syntax == ENumberSyntax::kHexPrefixed || syntax == ENumberSyntax::kDecimalOrHex;
    if (bPrefixAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        nBase = 16;
        text.remove_prefix(2);
    }
    // from_chars itself takes no sign for an unsigned type, but checking the first character
    // keeps "+1" and " 1" out whatever the library does.
    if (text.empty())
        return ENumberParse::kNotANumber;
    const char ch = text.front();
    const bool bDigit = (ch >= '0' && ch <= '9') ||
                        (nBase == 16 && ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')));
    if (!bDigit)
        return ENumberParse::kNotANumber;
    T v{};
    const auto [pEnd, ec] = std::from_chars(text.data(), text.data() + text.size(), v, nBase);
    // A number too long for the type still ends where its digits end.
    if (pEnd != text.data() + text.size())
        return ENumberParse::kNotANumber;
    if (ec == std::errc::result_out_of_range)
        return ENumberParse::kTooLarge;
    if (ec != std::errc())
        return ENumberParse::kNotANumber;
    if (v > nMax)
        return ENumberParse::kTooLarge;
    value = v;
    return ENumberParse::kOk;
}

// False, leaving value as it was, when text is not a number of that syntax within nMax.
template <std::unsigned_integral T>
bool ParseNumber(std::string_view text, T& value, ENumberSyntax syntax = ENumberSyntax::kDecimal,
                 T nMax = std::numeric_limits<T>::max())
{
    return ParseNumberChecked(text, value, syntax, nMax) == ENumberParse::kOk;
}

// Bytes written as pairs of hexadecimal digits, without separators ("0a1B"): false, leaving
// bytes as they were, on an odd count or anything but a digit. An empty text is no bytes.
inline bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    std::vector<uint8_t> parsed;
    parsed.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        if (!ParseNumber(text.substr(i, 2), byte, ENumberSyntax::kHex))
            return false;
        parsed.push_back(byte);
    }
    bytes = std::move(parsed);
    return true;
}
