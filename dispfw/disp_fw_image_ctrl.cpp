#include "dispfw/disp_fw_image_ctrl.h"

#include "core/run_stop.h"
#include "core/win_error.h"
#include "dispfw/disp_flash_ctrl.h"
#include "dispfw/flash_programming.h"
#include "wire/engine_registers.h"

#include <algorithm>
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

namespace {

// Closes the link on every way out of a write once it has come up, and keeps the writer's word
// on whether the handle really went: a stopped run leaves it open for its owner.
class CLinkCloser {
public:
    CLinkCloser(CDispFlashCtrl& flash, bool& bChannelClosed)
        : m_flash(flash), m_bChannelClosed(bChannelClosed)
    {}
    ~CLinkCloser() { m_bChannelClosed = m_flash.CloseLink(); }
    CLinkCloser(const CLinkCloser&) = delete;
    CLinkCloser& operator=(const CLinkCloser&) = delete;

private:
    CDispFlashCtrl& m_flash;
    bool& m_bChannelClosed;
};

using EOutcome = CDispFwImageCtrl::EOutcome;

// What a write does to the image before it programs anything: the image to program in pImage
// (pData itself, or the decryption held by pDecrypted), or why there is none.
EOutcome PrepareImage(const uint8_t* pData, uint64_t nCount, uint32_t bEncrypted,
                      const std::filesystem::path& statusLogPath,
                      std::unique_ptr<uint8_t[]>& pDecrypted, const uint8_t*& pImage)
{
    // Nothing to program, or more than the flash can address: the block arithmetic of the
    // write would divide by zero or wrap onto block 0.
    if (pData == nullptr || nCount == 0 || nCount > CDispFwImageCtrl::kMaxImageSize)
        return EOutcome::kInvalidImage;

    pImage = pData;
    if (bEncrypted != 0) {
        const uint32_t nSize = static_cast<uint32_t>(nCount);
        // Zeroed, so that the bytes behind the last whole cipher block, which the decryption
        // leaves alone, are programmed as something defined.
        pDecrypted.reset(new (std::nothrow) uint8_t[nSize]());
        if (!pDecrypted)
            return EOutcome::kNotPrepared;
        int32_t nLength = static_cast<int32_t>(nSize);
        if (!CDispFlashCtrl::DecryptImage(pData, nLength, pDecrypted.get(), statusLogPath))
            return EOutcome::kNotPrepared;
        // The whole decrypted buffer is programmed, checksum bytes and filler included; the
        // body length is not used.
        pImage = pDecrypted.get();
    }
    return EOutcome::kSuccess;
}

// The result code of a write that ended before the link was used.
uint32_t PreparedCode(EOutcome outcome)
{
    switch (outcome) {
    case EOutcome::kInvalidImage:
        return kErrorInvalidParameter;
    case EOutcome::kNotPrepared:
        return kErrorNotEnoughMemory;
    case EOutcome::kSuccess:
    case EOutcome::kFailed:
        break;
    }
    return kErrorSuccess;
}

// The result code of a write that failed on the link: a stopped run says so, whatever error the
// thread happens to hold; otherwise the thread's error.
uint32_t LinkFailureCode(LastOsErrorFn pfnLastOsError)
{
    if (RunStopRequested())
        return kErrorOperationAborted;
    const uint32_t dwError = pfnLastOsError ? pfnLastOsError() : 0;
    return dwError != 0 ? dwError : kErrorInvalidParameter;
}

// What the write and the comparison share: brings the link up, takes the image through
// PrepareImage and hands it to body (the flash, the image to program or compare, its size),
// then closes the link. The result code is read once the link is closed, so an error the close
// left on the thread counts as it always has. A link that did not come up is not closed: the
// channel stays with its owner.
template <class Body>
uint32_t OnLink(CMpsseLink& link, D2xxHandle* phFtdi, bool& bChannelClosed, const uint8_t* pData,
                const uint64_t* pnCount, uint32_t bEncrypted,
                const std::filesystem::path& statusLogPath, LastOsErrorFn pfnLastOsError, Body body)
{
    bChannelClosed = false;
    EOutcome outcome;
    {
        auto pFlash = std::make_unique<CDispFlashCtrl>(link, phFtdi);
        if (pFlash->InitLink() != 0)
            return kErrorNotReady;
        // Declared before the closer, so the decrypted image outlives the link.
        std::unique_ptr<uint8_t[]> pDecrypted;
        const CLinkCloser closer(*pFlash, bChannelClosed);
        const uint64_t nCount = pnCount ? *pnCount : 0;
        const uint8_t* pImage = nullptr;
        outcome = PrepareImage(pData, nCount, bEncrypted, statusLogPath, pDecrypted, pImage);
        if (outcome == EOutcome::kSuccess)
            outcome = body(*pFlash, pImage, static_cast<uint32_t>(nCount));
    }
    return outcome == EOutcome::kFailed ? LinkFailureCode(pfnLastOsError) : PreparedCode(outcome);
}

} // namespace

uint32_t CDispFwImageCtrl::Write(const uint8_t* pData, const uint64_t* pnCount)
{
    return OnLink(m_link, &m_hFtdi, m_bChannelClosed, pData, pnCount, m_bEncrypted, m_statusLogPath,
                  m_pfnLastOsError,
                  [this](CDispFlashCtrl& flash, const uint8_t* pImage, uint32_t nSize) {
                      return Program(flash, pImage, nSize);
                  });
}

CDispFwImageCtrl::EOutcome CDispFwImageCtrl::Program(CDispFlashCtrl& flash, const uint8_t* pImage,
                                                     uint32_t nSize)
{
    const uint32_t nRemainder = nSize % kFlashBlockSize;
    const uint32_t nBlocks = nSize / kFlashBlockSize + (nRemainder != 0 ? 1 : 0);
    Report(static_cast<float>(50 / nBlocks));

    bool bOk = flash.IsInput4Low() && flash.Prepare();
    if (bOk) {
        flash.SetBankedPair(kPairImage, 0);
        for (uint32_t i = 0; i < nBlocks; ++i) {
            flash.SetBankedPair(kPairBlock, static_cast<uint8_t>(i + 1));
            const bool bLast = i + 1 == nBlocks;
            const uint32_t nLength = bLast && nRemainder != 0 ? nRemainder : kFlashBlockSize;
            bOk = flash.ProgramBlock(i, pImage + size_t{i} * kFlashBlockSize, nLength);
            if (!bOk)
                break;
            Report(static_cast<float>((i + 1) * 100 / nBlocks));
        }

        Report(bOk ? 100.0f : 0.0f);
        flash.Finish();
        flash.SetBankedPair(kPairBlock, 1);

        if (bOk) {
            // The display raises status input 5 once it runs from the new image.
            bool bHigh = false;
            for (int check = 0; check < kInput5Checks && !bHigh; ++check) {
                bHigh = flash.IsInput5High();
                if (!bHigh)
                    m_link.Pause(kInput5Pause);
            }
            bOk = bHigh;
        }
    }

    Report(bOk ? 100.0f : 0.0f);
    return bOk ? EOutcome::kSuccess : EOutcome::kFailed;
}

uint32_t CDispFwImageCtrl::Read(uint8_t*, const uint64_t*)
{
    return kErrorSuccess;
}

uint32_t CDispFwImageCheck::Write(const uint8_t* pData, const uint64_t* pnCount)
{
    std::unique_ptr<uint8_t[]> pDecrypted;
    const uint8_t* pImage = nullptr;
    return PreparedCode(PrepareImage(pData, pnCount ? *pnCount : 0, m_bEncrypted, m_statusLogPath,
                                     pDecrypted, pImage));
}

uint32_t CDispFwImageCheck::Read(uint8_t*, const uint64_t*)
{
    return kErrorSuccess;
}

uint32_t CDispFwImageCompare::Write(const uint8_t* pData, const uint64_t* pnCount)
{
    m_blocks.clear();
    return OnLink(m_link, &m_hFtdi, m_bChannelClosed, pData, pnCount, m_bEncrypted, m_statusLogPath,
                  m_pfnLastOsError,
                  [this](CDispFlashCtrl& flash, const uint8_t* pImage, uint32_t nSize) {
                      return Compare(flash, pImage, nSize);
                  });
}

CDispFwImageCtrl::EOutcome CDispFwImageCompare::Compare(CDispFlashCtrl& flash,
                                                        const uint8_t* pImage, uint32_t nSize)
{
    const uint32_t nBlocks = (nSize + kFlashBlockSize - 1) / kFlashBlockSize;

    // The engine is not asked while the display holds input 4 high, as for a write.
    if (!flash.IsInput4Low() || !flash.PrepareToRead())
        return EOutcome::kFailed;
    bool bOk = true;
    for (uint32_t i = 0; i < nBlocks && bOk; ++i) {
        const uint32_t dwStart = i * kFlashBlockSize;
        const uint32_t nLength = std::min(kFlashBlockSize, nSize - dwStart);
        DispFlashBlockCheck block{};
        block.hostSum = Crc8(pImage + dwStart, static_cast<int32_t>(nLength));
        // A checksum the engine did not finish may be the last range's: it proves nothing.
        bOk = flash.ReadChecksum(dwStart, nLength, block.deviceSum);
        if (bOk) {
            block.bMatches = block.hostSum == block.deviceSum;
            m_blocks.push_back(block);
        }
    }
    // The display loads its configuration from the flash again once access closes.
    flash.CloseAccess();
    return bOk ? EOutcome::kSuccess : EOutcome::kFailed;
}

uint32_t CDispFwImageCompare::Read(uint8_t*, const uint64_t*)
{
    return kErrorSuccess;
}
