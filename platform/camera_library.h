#pragma once

#include "platform/usb_access_library.h"

#include <cstdint>

// Handle of an opened camera interface; pointer-sized and opaque. Opening fails with all ones.
using CameraHandle = void*;
inline CameraHandle const kCameraHandleInvalid = reinterpret_cast<CameraHandle>(~std::uintptr_t{0});

// The camera library as the program uses it: the four calls that it imports, by role. The
// Win32 implementation calls StCamD.dll by ordinal (1, 2, 13, 288); others may serve the same
// roles any way they like.
class ICameraLibrary {
public:
    // Opens the camera interface; the program always passes 0. All ones on failure, also when
    // the interface is already open: the program relies on that to find one display only.
    virtual CameraHandle Open(uint32_t nIndex) = 0;

    // Closes an interface that Open returned.
    virtual void Close(CameraHandle hCamera) = 0;

    // Version words of the interface; the fourth is the FX3 firmware version. A word the call
    // cannot fill is left as it was. The result is not examined by the program.
    virtual bool GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2,
                            uint16_t* pwInfo3, uint16_t* pwFX3FwVersion) = 0;

    // The USB device handle behind the interface, for the USB access library; 0 or all ones
    // when there is none (IsValidUsbDeviceHandle).
    virtual UsbDeviceHandle GetUsbDeviceHandle(CameraHandle hCamera) = 0;

protected:
    ~ICameraLibrary() = default;
};
