/*
 * Holds the flash as one kSize-byte vector that starts all 0xFF. Erase and program refuse while
 * protected and count each success, while Preload writes straight in.
 */
#include "sim/nor_flash.h"

#include <algorithm>

CNorFlash::CNorFlash() : m_bytes(kSize, 0xFF) {}

bool CNorFlash::EraseBlock(uint32_t dwAddress)
{
    if (IsProtected())
        return false;
    const uint32_t dwBlock = (dwAddress % kSize) / kBlockSize * kBlockSize;
    std::fill_n(m_bytes.begin() + dwBlock, kBlockSize, uint8_t{0xFF});
    ++m_nErases;
    return true;
}

bool CNorFlash::ProgramPage(uint32_t dwAddress, const uint8_t* pData, uint32_t nCount)
{
    if (IsProtected())
        return false;
    const uint32_t dwPage = (dwAddress % kSize) & ~(kPageSize - 1);
    // Bytes past the page end wrap to its start: address 0x1FE with four bytes touches 0x1FE,
    // 0x1FF, 0x100 and 0x101.
    const uint32_t nOffset = dwAddress % kPageSize;
    for (uint32_t i = 0; i < nCount; ++i)
        m_bytes[dwPage + (nOffset + i) % kPageSize] &= pData[i];
    ++m_nPagePrograms;
    return true;
}

void CNorFlash::Preload(uint32_t dwAddress, const uint8_t* pData, uint32_t nCount)
{
    for (uint32_t i = 0; i < nCount; ++i)
        m_bytes[(dwAddress + i) % kSize] = pData[i];
}
