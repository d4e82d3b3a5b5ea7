/*
 * Converts between the system's wide text and UTF-8 in both directions, turning anything that does
 * not convert into U+FFFD. ToUtf8 walks the wide units, joins a high and low surrogate into one
 * code point where wchar_t is 16 bits, and hands each point to AppendUtf8. FromUtf8 walks the
 * bytes: DecodeUtf8 gives one code point and the bytes it took, and AppendWide splits points above
 * U+FFFF into a surrogate pair where wchar_t is 16 bits.
 */
#include "core/utf8.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool IsSurrogate(uint32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    // An unpaired surrogate from ToUtf8 ends up here and is replaced.
    if (cp > 0x10FFFF || IsSurrogate(cp))
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Example: U+1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendWide(std::wstring& out, uint32_t cp)
{
    // DecodeUtf8 never yields more than U+10FFFF, so the high half stays at most 0xDBFF; U+1F600
    // gives 0xF600, then D83D DE00.
    if (kWideIsUtf16 && cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// The character that starts at text[i] and how many bytes it takes; U+FFFD and one byte when
// none does.
uint32_t DecodeUtf8(std::string_view text, size_t i, size_t& nLen)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    nLen = 1;
    if (b0 < 0x80)
        return b0;
    size_t nNeed = 0;
    uint32_t cp = 0;
    uint32_t nMin = 0;
    // A stray continuation byte (0x80 to 0xBF) or a lead byte of 0xF8 and up matches none of
    // these.
    if ((b0 >> 5) == 0x6) {
        nNeed = 2;
        cp = b0 & 0x1F;
        nMin = 0x80;
    } else if ((b0 >> 4) == 0xE) {
        nNeed = 3;
        cp = b0 & 0x0F;
        nMin = 0x800;
    } else if ((b0 >> 3) == 0x1E) {
        nNeed = 4;
        cp = b0 & 0x07;
        nMin = 0x10000;
    } else {
        return kReplacement;
    }
    // A sequence cut short keeps nLen at 1, so the next byte is decoded afresh.
    if (i + nNeed > text.size())
        return kReplacement;
    for (size_t k = 1; k < nNeed; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
    }
    // An overlong form could smuggle a NUL or a slash past a check of the bytes.
    if (cp < nMin || cp > 0x10FFFF || IsSurrogate(cp))
        return kReplacement;
    nLen = nNeed;
    return cp;
}

} // namespace

std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<uint32_t>(text[i]);
        if constexpr (kWideIsUtf16) {
            cp &= 0xFFFF;
            // A high surrogate with no low one after it stays as it is and is replaced in
            // AppendUtf8.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const auto low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t nLen = 1;
        AppendWide(out, DecodeUtf8(text, i, nLen));
        i += nLen;
    }
    return out;
}
