#pragma once

#include "platform/camera_library.h"

#include <cstdint>
#include <mutex>

struct libusb_context;
struct libusb_device_handle;

// The camera library's roles over libusb-1.0: the display's camera interface is the USB device
// with the given vendor and product id (the display's FX3), opened once. The version words
// come from its device descriptor: idVendor, idProduct, bcdUSB, and bcdDevice as the FX3
// firmware version. The camera handle and the USB device handle are both the libusb device
// handle.
class CLibusbCameraLibrary final : public ICameraLibrary {
public:
    CLibusbCameraLibrary(uint16_t wVendorId, uint16_t wProductId);
    ~CLibusbCameraLibrary();
    CLibusbCameraLibrary(const CLibusbCameraLibrary&) = delete;
    CLibusbCameraLibrary& operator=(const CLibusbCameraLibrary&) = delete;

    CameraHandle Open(uint32_t nIndex) override;
    void Close(CameraHandle hCamera) override;
    bool GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2, uint16_t* pwInfo3,
                    uint16_t* pwFX3FwVersion) override;
    UsbDeviceHandle GetUsbDeviceHandle(CameraHandle hCamera) override;

    // The open libusb handle behind hUsb, or null when hUsb is not the one handed out.
    libusb_device_handle* DeviceOf(UsbDeviceHandle hUsb);

private:
    bool IsOurs(CameraHandle hCamera) const;

    uint16_t m_wVendorId;
    uint16_t m_wProductId;
    std::mutex m_mutex;
    libusb_context* m_pContext = nullptr;
    libusb_device_handle* m_pHandle = nullptr;
};
