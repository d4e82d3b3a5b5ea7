#include "images/fx3_image_flash_ctrl.h"

#include "core/run_stop.h"
#include "core/win_error.h"

#include <algorithm>

namespace {

const wchar_t kWriteCaption[] = L"Writting FX3(Flash) Data";
const wchar_t kReadCaption[] = L"Reading FX3(Flash) Data";

// Addresses are 24 bits wide: a longer image would wrap round and overwrite the flash's start.
bool IsTransferAcceptable(const void* pData, const uint64_t* pnCount)
{
    if (pnCount == nullptr || *pnCount > kFx3FlashSize)
        return false;
    return pData != nullptr || *pnCount == 0;
}

} // namespace

uint32_t CFX3ImageFlashCtrl::Write(const uint8_t* pData, const uint64_t* pnCount)
{
    if (!IsTransferAcceptable(pData, pnCount))
        return kErrorInvalidParameter;
    // A host-to-device transfer only reads the buffer; the entry point has one buffer
    // argument for both directions.
    return Transfer(kUsbRequestTypeVendorOut, const_cast<uint8_t*>(pData), *pnCount, kWriteCaption);
}

uint32_t CFX3ImageFlashCtrl::Read(uint8_t* pBuffer, const uint64_t* pnCount)
{
    if (!IsTransferAcceptable(pBuffer, pnCount))
        return kErrorInvalidParameter;
    return Transfer(kUsbRequestTypeVendorIn, pBuffer, *pnCount, kReadCaption);
}

bool CFX3ImageFlashCtrl::Reporting() const
{
    // A stopped run's owner has given up on it and hears nothing more from it.
    return m_pProgress != nullptr && !RunStopRequested();
}

uint32_t CFX3ImageFlashCtrl::Transfer(uint8_t bRequestType, uint8_t* pData, uint64_t nTotal,
                                      const wchar_t* pszCaption)
{
    const bool bLarge = bRequestType == kUsbRequestTypeVendorOut;
    // A stopped run sends nothing more, the descriptor read included.
    if (RunStopRequested())
        return kErrorOperationAborted;
    const uint32_t nChunk = GetMaxTransferSize(m_usb, m_hUsb, bLarge ? 1 : 0);
    if (Reporting())
        m_pProgress->SetProgress(0.0f, pszCaption);

    uint32_t nAddress = 0;
    uint64_t nRemaining = nTotal;
    uint8_t* p = pData;
    uint32_t dwResult = kErrorSuccess;
    while (nRemaining != 0) {
        const uint16_t nLength = static_cast<uint16_t>(std::min<uint64_t>(nChunk, nRemaining));
        const uint16_t wValue = Fx3FlashRequestValue(nAddress);
        const uint16_t wIndex = Fx3FlashRequestIndex(nAddress);
        if (RunStopRequested()) {
            dwResult = kErrorOperationAborted;
            break;
        }
        uint32_t nTransferred = 0;
        if (!m_usb.VendorOrClassRequest(m_hUsb, bRequestType, kFx3FlashRequest, wValue, wIndex,
                                        nLength, p, &nTransferred)) {
            dwResult = m_usb.GetLastError();
            if (dwResult == kErrorSuccess)
                dwResult = kErrorInvalidParameter;
            break;
        }
        // A chunk that did not move whole would leave a hole in the flash (or in the copy
        // read back) behind a transfer counted as done.
        if (nTransferred != nLength) {
            dwResult = bLarge ? kErrorWriteFault : kErrorReadFault;
            break;
        }
        nAddress += nLength;
        nRemaining -= nLength;
        p += nLength;
        if (Reporting()) {
            // The flash is at most 16 MiB, so the product stays within 32 bits.
            const uint32_t nScaled = nAddress * 100u;
            m_pProgress->SetProgress(static_cast<float>(nScaled) / static_cast<float>(nTotal),
                                     pszCaption);
        }
    }

    if (Reporting())
        m_pProgress->SetProgress(100.0f, pszCaption);
    return dwResult;
}
