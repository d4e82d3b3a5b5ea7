// The conversions between the system's wide texts and UTF-8, on any bytes: as UTF-8 that came
// from a terminal, a file or a command line, and as wide characters.

#include "core/utf8.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

static_assert(sizeof(wchar_t) == 4, "the properties below take wchar_t as a whole character");

uint32_t CodeOf(wchar_t c)
{
    return static_cast<uint32_t>(c);
}

bool IsScalarValue(uint32_t cp)
{
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

void CheckFromUtf8(std::string_view bytes)
{
    const std::wstring wide = FromUtf8(bytes);
    // Never more characters than bytes, and every one of them a character (no surrogate,
    // nothing beyond U+10FFFF).
    FUZZ_CHECK(wide.size() <= bytes.size());
    for (wchar_t c : wide)
        FUZZ_CHECK(IsScalarValue(CodeOf(c)));
    // What was decoded encodes back to text that decodes to the same characters, and where
    // nothing had to be replaced, back to the very bytes: no other spelling of a character
    // (an overlong one) is ever taken.
    const std::string again = ToUtf8(wide);
    FUZZ_CHECK(FromUtf8(again) == wide);
    if (wide.find(kReplacement) == std::wstring::npos)
        FUZZ_CHECK(again == bytes);
}

void CheckToUtf8(const uint8_t* pData, size_t nSize)
{
    std::wstring wide(nSize / sizeof(wchar_t), L'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), pData, wide.size() * sizeof(wchar_t));

    // Every character comes back; what is none becomes one U+FFFD, and nothing is dropped.
    const std::wstring back = FromUtf8(ToUtf8(wide));
    FUZZ_CHECK(back.size() == wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
        FUZZ_CHECK(back[i] == (IsScalarValue(CodeOf(wide[i])) ? wide[i] : kReplacement));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CheckFromUtf8(std::string_view(reinterpret_cast<const char*>(pData), nSize));
    CheckToUtf8(pData, nSize);
    return 0;
}
