#pragma once

#include "dispfw/mpsse_link.h"
#include "platform/d2xx.h"

#include <cstdint>
#include <filesystem>

// What the display firmware writer uses of the link and the flash programming engine. It has
// no data of its own: constructing it binds the link to the writer's channel.
class CDispFlashCtrl {
public:
    CDispFlashCtrl(CMpsseLink& link, const D2xxHandle* phFtdi);

    uint32_t InitLink() { return m_link.InitLink(); }
    bool CloseLink() { return m_link.CloseLink(); }
    bool IsInput4Low() { return m_link.IsInput4Low(); }
    bool IsInput5High() { return m_link.IsInput5High(); }

    // Handshake (up to ten attempts), bridge configuration, banked pair 6 = 1 and the flash's
    // status register cleared: flash access is open when this returns true.
    bool Prepare();
    // Handshake (up to ten attempts), bridge configuration and banked pair 6 = 1, without the
    // status write: the engine computes checksums with the flash still protected, so a check
    // of the flash writes nothing into it. Flash access is open when this returns true.
    bool PrepareToRead();
    // The engine's CRC-8 of nLength bytes from dwStart; false when the engine did not finish it
    // within its poll or no value came.
    bool ReadChecksum(uint32_t dwStart, uint32_t nLength, uint8_t& sum);
    // Closes flash access without touching the status register, after PrepareToRead.
    void CloseAccess();
    bool ProgramBlock(uint32_t b, const uint8_t* pData, uint32_t nLength);
    // Protects the flash again and closes flash access.
    void Finish();
    void SetBankedPair(uint8_t n, uint8_t value);

    // Uses nothing of the object, so the image can be checked before any link exists.
    static bool DecryptImage(const uint8_t* pSrc, int32_t& nLength, uint8_t* pDst,
                             const std::filesystem::path& statusLogPath);

private:
    CMpsseLink& m_link;
};
