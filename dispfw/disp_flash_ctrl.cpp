/*
 * Forwards the display writer's flash operations to the bound link and to the flash programming
 * functions, fixing the order in which flash access is opened and closed. Prepare is PrepareToRead
 * followed by the status write; Finish writes the status and then closes access.
 */
#include "dispfw/disp_flash_ctrl.h"

#include "dispfw/flash_programming.h"
#include "dispfw/i2c_registers.h"
#include "images/image_decrypt.h"
#include "wire/engine_registers.h"

// phFtdi is dereferenced, so it must not be null; later calls all use the channel bound here.
CDispFlashCtrl::CDispFlashCtrl(CMpsseLink& link, const D2xxHandle* phFtdi) : m_link(link)
{
    m_link.Bind(*phFtdi);
}

bool CDispFlashCtrl::Prepare()
{
    // The status write happens only after PrepareToRead succeeded.
    return PrepareToRead() && WriteFlashStatus(m_link, false);
}

bool CDispFlashCtrl::PrepareToRead()
{
    bool bAttending = false;
    // The loop stops at the first successful handshake.
    for (int attempt = 0; attempt < kHandshakeAttempts && !bAttending; ++attempt)
        bAttending = Handshake(m_link);
    if (!bAttending)
        return false;
    ConfigureBridge(m_link);
    ::SetBankedPair(m_link, kPairFlashAccess, 1);
    return true;
}

bool CDispFlashCtrl::ReadChecksum(uint32_t dwStart, uint32_t nLength, uint8_t& sum)
{
    return FinishedDeviceChecksum(m_link, dwStart, nLength, sum);
}

void CDispFlashCtrl::CloseAccess()
{
    WriteReg(m_link, kRegAccess, kAccessClosed);
}

bool CDispFlashCtrl::ProgramBlock(uint32_t b, const uint8_t* pData, uint32_t nLength)
{
    return ProgramBlockOnLink(m_link, b, pData, nLength);
}

void CDispFlashCtrl::Finish()
{
    // The status write's result is ignored: access is closed either way.
    WriteFlashStatus(m_link, true);
    CloseAccess();
}

void CDispFlashCtrl::SetBankedPair(uint8_t n, uint8_t value)
{
    ::SetBankedPair(m_link, n, value);
}

bool CDispFlashCtrl::DecryptImage(const uint8_t* pSrc, int32_t& nLength, uint8_t* pDst,
                                  const std::filesystem::path& statusLogPath)
{
    return ::DecryptImage(pSrc, nLength, pDst, statusLogPath);
}
