#pragma once

#include "platform/linux/libusb_camera_library.h"
#include "platform/usb_access_library.h"

#include <cstdint>

// The USB access library's two entry points over libusb-1.0, on the device that the camera
// library has open, and the loader that hands them out: there is no library file to load on
// Linux, so the path is worked out (for the same checks as on Windows) and then ignored.
class CLibusbUsbAccess final : public IUsbAccessLibrary, public IUsbAccessLoader {
public:
    // Every control transfer ends within this time.
    static constexpr unsigned kTransferTimeoutMs = 5000;

    explicit CLibusbUsbAccess(CLibusbCameraLibrary& camera) : m_camera(camera) {}

    bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override;
    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override;
    uint32_t GetLastError() override;

    bool GetExecutablePath(std::wstring& path) override;
    // Linux paths are as long as the kernel takes them, not as long as Windows ones.
    size_t PathLimitChars() const override;
    void AddLibraryDirectory(const std::wstring&) override {}
    IUsbAccessLibrary* LoadAccessLibrary(const std::wstring&) override { return this; }

private:
    CLibusbCameraLibrary& m_camera;
};

// The Windows error number that stands for a libusb error code.
uint32_t WinErrorFromLibusb(int nLibusbError);

// The Windows error number of a control transfer's outcome as libusb_control_transfer gave it
// (bytes moved, or a negative libusb error): 0 when it succeeded, 29 when a host-to-device
// transfer moved fewer than wLength bytes.
uint32_t ControlTransferError(int nResult, uint8_t bRequestType, uint16_t wLength);
