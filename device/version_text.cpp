#include "device/version_text.h"

uint32_t DispFwVersionFromText(const uint8_t (&abText)[9])
{
    static constexpr struct {
        int nPos;
        int nShift;
    } kDigits[] = {{0, 20}, {1, 16}, {3, 12}, {4, 8}, {6, 4}, {7, 0}};

    uint32_t nVersion = 0;
    for (const auto& digit : kDigits) {
        const int32_t nTerm = static_cast<int8_t>(abText[digit.nPos]) - 0x30;
        // Unsigned shift: a character below '0' sets high bits as it would in two's complement.
        nVersion |= static_cast<uint32_t>(nTerm) << digit.nShift;
    }
    return nVersion;
}
