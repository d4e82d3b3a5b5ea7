#pragma once

#include "images/usb_speed_class.h"
#include "platform/usb_access_library.h"

#include <atomic>
#include <cstddef>
#include <string>

// Windows handles paths in buffers of this many wide characters, terminator included.
inline constexpr size_t kMaxLibraryPathChars = 260;
inline constexpr wchar_t kUsbAccessLibraryFileName[] = L"StUSBD.dll";

// The process-wide entry-point slots of the USB access library: set together, once, by the
// first successful load on the dialog's thread before any worker exists, and never cleared,
// so that the worker may call through them without locking. Until they are set every call
// fails.
class CUsbAccessLibrary final : public IUsbAccessLibrary {
public:
    explicit CUsbAccessLibrary(IUsbAccessLoader& loader) : m_loader(loader) {}
    CUsbAccessLibrary(const CUsbAccessLibrary&) = delete;
    CUsbAccessLibrary& operator=(const CUsbAccessLibrary&) = delete;

    // True when both entry points are known. The path is worked out on every call; the
    // library is loaded only while the slots are empty.
    bool Load();
    bool IsLoaded() const { return m_pLibrary.load() != nullptr; }

    bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override;
    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override;
    uint32_t GetLastError() override;

private:
    IUsbAccessLoader& m_loader;
    std::atomic<IUsbAccessLibrary*> m_pLibrary{nullptr};
};

// Makes sure the USB access library is loaded from the executable's directory and both of its
// entry points are known. Returns true when they are.
bool LoadUsbAccessLibrary(CUsbAccessLibrary& library);
