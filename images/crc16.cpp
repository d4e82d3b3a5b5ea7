#include "images/image_decrypt.h"

#include <array>

namespace {

// One step of the bytewise CRC-16/MODBUS register for each byte value, so a byte costs one
// lookup instead of eight shifts. The result is the same as the bit-by-bit definition.
constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
        table[b] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

} // namespace

void CalcCrc16(const uint8_t* pData, int32_t nCount, uint8_t out[2])
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < nCount; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ pData[i]) & 0xFF]);
    out[0] = static_cast<uint8_t>(crc & 0xFF);
    out[1] = static_cast<uint8_t>(crc >> 8);
}
