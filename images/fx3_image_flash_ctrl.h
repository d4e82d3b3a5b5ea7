#pragma once

#include "core/progress.h"
#include "images/resource_data_io.h"
#include "images/usb_speed_class.h"

#include <cstdint>

// Vendor request of the FX3 firmware that reads and writes its flash. The low byte of the
// request's value selects the flash; the 24-bit flash address rides in the value's high byte
// (address bits 0 to 7) and the index (bits 8 to 23).
inline constexpr uint8_t kFx3FlashRequest = 0x82;
inline constexpr uint8_t kFx3FlashSelector = 0x81;
inline constexpr uint64_t kFx3FlashSize = uint64_t{1} << 24;

inline constexpr uint16_t Fx3FlashRequestValue(uint32_t nAddress)
{
    return static_cast<uint16_t>(((nAddress & 0xFF) << 8) | kFx3FlashSelector);
}

inline constexpr uint16_t Fx3FlashRequestIndex(uint32_t nAddress)
{
    return static_cast<uint16_t>((nAddress >> 8) & 0xFFFF);
}

// Copies an image into the FX3's flash, byte offset = flash address, by vendor control
// transfers in chunks sized by the link speed, and copies the flash back. Sends no erase,
// status or verify request and does not retry: the FX3 firmware does the flash work. Owns
// nothing; the update job builds it for one stage.
class CFX3ImageFlashCtrl final : public IResourceDataIO {
public:
    // usb and the progress receiver (may be null: no progress) must outlive the object.
    CFX3ImageFlashCtrl(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb, IProgressBarCtrl* pProgress)
        : m_usb(usb), m_hUsb(hUsb), m_pProgress(pProgress)
    {}

    // 0 when all *pnCount bytes were sent, otherwise the error code of the failed transfer
    // (87 when the library left none; 29 when a transfer moved fewer bytes than its chunk;
    // 995 when the run on this thread was stopped, checked before every transfer). An image
    // that does not fit the 16 MiB flash, or a missing buffer, is refused with 87 before any
    // transfer.
    uint32_t Write(const uint8_t* pData, const uint64_t* pnCount) override;

    // Fills *pnCount bytes of pBuffer from flash address 0 on; results as Write (30 for a
    // short transfer).
    uint32_t Read(uint8_t* pBuffer, const uint64_t* pnCount) override;

private:
    bool Reporting() const;
    uint32_t Transfer(uint8_t bRequestType, uint8_t* pData, uint64_t nTotal,
                      const wchar_t* pszCaption);

    IUsbAccessLibrary& m_usb;
    UsbDeviceHandle m_hUsb;
    IProgressBarCtrl* m_pProgress;
};
