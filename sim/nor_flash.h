#pragma once

#include <cstdint>
#include <vector>

// The display's 16 MiB serial NOR flash: erase sets a 64 KiB block to 0xFF, programming can
// only clear bits, and while the status register's block-protect bits are set the flash
// ignores erase and program.
class CNorFlash {
public:
    static constexpr uint32_t kSize = 16u * 1024u * 1024u;
    static constexpr uint32_t kBlockSize = 65536;
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint8_t kBlockProtectBits = 0x1C;

    CNorFlash();

    // Erases the 64 KiB block holding dwAddress; false (nothing changed) when protected.
    bool EraseBlock(uint32_t dwAddress);
    // Programs bytes from dwAddress, wrapping within the 256-byte page as the flash does;
    // false (nothing changed) when protected.
    bool ProgramPage(uint32_t dwAddress, const uint8_t* pData, uint32_t nCount);
    void WriteStatus(uint8_t status) { m_status = status; }
    uint8_t Status() const { return m_status; }
    bool IsProtected() const { return (m_status & kBlockProtectBits) != 0; }

    // Puts bytes into the flash as an earlier update left them, bypassing the flash's rules.
    void Preload(uint32_t dwAddress, const uint8_t* pData, uint32_t nCount);

    const uint8_t* Data() const { return m_bytes.data(); }
    uint8_t At(uint32_t dwAddress) const { return m_bytes[dwAddress % kSize]; }
    uint32_t EraseCount() const { return m_nErases; }
    uint32_t PageProgramCount() const { return m_nPagePrograms; }

private:
    std::vector<uint8_t> m_bytes;
    uint8_t m_status = kBlockProtectBits;
    uint32_t m_nErases = 0;
    uint32_t m_nPagePrograms = 0;
};
