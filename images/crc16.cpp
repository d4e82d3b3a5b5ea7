#include "images/image_decrypt.h"

#include <array>

namespace {

using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

// tables[0][b] is the register step of the bytewise CRC-16/MODBUS for byte value b (the
// eight shifts at once); tables[k][b] carries b through k further zero bytes. With them
// eight bytes cost eight independent lookups instead of 64 dependent shifts; the result is
// that of the bit-by-bit definition.
constexpr CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (int b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
        tables[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k) {
        for (int b = 0; b < 256; ++b) {
            const uint16_t prev = tables[k - 1][b];
            tables[k][b] = static_cast<uint16_t>((prev >> 8) ^ tables[0][prev & 0xFF]);
        }
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

} // namespace

void CalcCrc16(const uint8_t* pData, int32_t nCount, uint8_t out[2])
{
    uint16_t crc = 0xFFFF;
    int32_t i = 0;
    for (; nCount - i >= 8; i += 8) {
        const uint8_t* p = pData + i;
        crc ^= static_cast<uint16_t>(p[0] | (p[1] << 8));
        crc = kCrcTables[7][crc & 0xFF] ^ kCrcTables[6][crc >> 8] ^ kCrcTables[5][p[2]] ^
              kCrcTables[4][p[3]] ^ kCrcTables[3][p[4]] ^ kCrcTables[2][p[5]] ^
              kCrcTables[1][p[6]] ^ kCrcTables[0][p[7]];
    }
    for (; i < nCount; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTables[0][(crc ^ pData[i]) & 0xFF]);
    out[0] = static_cast<uint8_t>(crc & 0xFF);
    out[1] = static_cast<uint8_t>(crc >> 8);
}
