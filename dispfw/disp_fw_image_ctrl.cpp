#include "dispfw/disp_fw_image_ctrl.h"

#include "core/run_stop.h"
#include "core/win_error.h"
#include "dispfw/disp_flash_ctrl.h"
#include "dispfw/flash_programming.h"

#include <chrono>
#include <memory>
#include <new>

namespace {

constexpr int kInput5Checks = 9;
constexpr std::chrono::milliseconds kInput5Pause{100};

} // namespace

void CDispFwImageCtrl::Report(float fPercent)
{
    // A stopped run's owner has given up on it and hears nothing more from it.
    if (m_pProgress && !RunStopRequested())
        m_pProgress->SetProgress(fPercent, kCaption);
}

uint32_t CDispFwImageCtrl::FailureCode() const
{
    // A stopped run says so, whatever error the thread happens to hold.
    if (RunStopRequested())
        return kErrorOperationAborted;
    const uint32_t dwError = m_pfnLastOsError ? m_pfnLastOsError() : 0;
    return dwError != 0 ? dwError : kErrorInvalidParameter;
}

uint32_t CDispFwImageCtrl::Write(const uint8_t* pData, const uint64_t* pnCount)
{
    const uint64_t nCount = pnCount ? *pnCount : 0;
    const uint32_t nSize = static_cast<uint32_t>(nCount);
    m_bChannelClosed = false;

    auto pFlash = std::make_unique<CDispFlashCtrl>(m_link, &m_hFtdi);
    if (pFlash->InitLink() != 0)
        return kErrorNotReady;

    // Nothing to program, or more than the flash can address: the block arithmetic below
    // would divide by zero or wrap onto block 0.
    if (pData == nullptr || nCount == 0 || nCount > kMaxImageSize) {
        m_bChannelClosed = pFlash->CloseLink();
        return kErrorInvalidParameter;
    }

    std::unique_ptr<uint8_t[]> pDecrypted;
    const uint8_t* pImage = pData;
    if (m_bEncrypted != 0) {
        // Zeroed, so that the bytes behind the last whole cipher block, which the decryption
        // leaves alone, are programmed as something defined.
        pDecrypted.reset(new (std::nothrow) uint8_t[nSize]());
        if (!pDecrypted) {
            m_bChannelClosed = pFlash->CloseLink();
            return kErrorNotEnoughMemory;
        }
        int32_t nLength = static_cast<int32_t>(nSize);
        if (!pFlash->DecryptImage(pData, nLength, pDecrypted.get())) {
            m_bChannelClosed = pFlash->CloseLink();
            return kErrorNotEnoughMemory;
        }
        // The whole decrypted buffer is programmed, checksum bytes and filler included; the
        // body length is not used.
        pImage = pDecrypted.get();
    }

    const uint32_t nRemainder = nSize % kFlashBlockSize;
    const uint32_t nBlocks = nSize / kFlashBlockSize + (nRemainder != 0 ? 1 : 0);
    Report(static_cast<float>(50 / nBlocks));

    bool bOk = pFlash->IsInput4Low() && pFlash->Prepare();
    if (bOk) {
        pFlash->SetBankedPair(8, 0);
        for (uint32_t i = 0; i < nBlocks; ++i) {
            pFlash->SetBankedPair(4, static_cast<uint8_t>(i + 1));
            const bool bLast = i + 1 == nBlocks;
            const uint32_t nLength = bLast && nRemainder != 0 ? nRemainder : kFlashBlockSize;
            bOk = pFlash->ProgramBlock(i, pImage + size_t{i} * kFlashBlockSize, nLength);
            if (!bOk)
                break;
            Report(static_cast<float>((i + 1) * 100 / nBlocks));
        }

        Report(bOk ? 100.0f : 0.0f);
        pFlash->Finish();
        pFlash->SetBankedPair(4, 1);

        if (bOk) {
            // The display raises status input 5 once it runs from the new image.
            bool bHigh = false;
            for (int check = 0; check < kInput5Checks && !bHigh; ++check) {
                bHigh = pFlash->IsInput5High();
                if (!bHigh)
                    m_link.Pause(kInput5Pause);
            }
            bOk = bHigh;
        }
    }

    Report(bOk ? 100.0f : 0.0f);
    m_bChannelClosed = pFlash->CloseLink();
    pFlash.reset();
    pDecrypted.reset();
    return bOk ? kErrorSuccess : FailureCode();
}

uint32_t CDispFwImageCtrl::Read(uint8_t*, const uint64_t*)
{
    return kErrorSuccess;
}
