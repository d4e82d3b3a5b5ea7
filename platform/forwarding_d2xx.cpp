/*
 * Formats the parts of forwarded D2XX calls for trace lines: byte buffers as lowercase hex, single
 * bytes and 32-bit words as 0x-prefixed hex, and fixed string fields cut at their NUL.
 */
#include "platform/forwarding_d2xx.h"

#include <cstdio>
#include <cstring>

std::string CForwardingD2xx::Hex(const uint8_t* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    if (p == nullptr)
        return out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0F]);
    }
    return out;
}

std::string CForwardingD2xx::Hex8(uint32_t v)
{
    char text[8];
    // Only the low byte is printed, so 0x1234 appears as "0x34".
    std::snprintf(text, sizeof(text), "0x%02x", v & 0xFF);
    return text;
}

std::string CForwardingD2xx::Hex32(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

std::string CForwardingD2xx::FieldText(const char* pField, size_t nSize)
{
    if (pField == nullptr)
        return {};
    const void* pNul = std::memchr(pField, '\0', nSize);
    // Without a NUL in nSize bytes the whole field is taken, so an unterminated field is never
    // read past its end.
    return std::string(pField, pNul ? static_cast<const char*>(pNul) - pField : nSize);
}
