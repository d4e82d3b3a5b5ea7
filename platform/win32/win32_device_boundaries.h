#pragma once

#include "platform/device_platform.h"
#include "platform/win32/win32_camera_library.h"
#include "platform/win32/win32_d2xx.h"
#include "platform/win32/win32_serial_device.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_usb_access.h"

// The display's boundaries on Windows, as one object: the bridge driver, the camera library,
// the USB access library's loader, the COM ports and the clock. The libraries are loaded at
// run time (none is imported), so a machine without one still starts; the Loaded/IsAvailable
// queries tell the program what is missing. The program and the tests that run the whole
// update over the real Win32 code build the same bundle, each with its own UI host and
// resources.
struct CWin32DeviceBoundaries {
    CWin32D2xx d2xx;
    CWin32CameraLibrary camera;
    CWin32UsbAccessLoader usbLoader;
    CWin32SerialDeviceOpener serial;

    CDevicePlatform Platform(IUiHost& ui, IResourceSource& resources)
    {
        return CDevicePlatform{d2xx,   camera,           usbLoader,
                               serial, resources,        CWin32Clock::Instance(),
                               ui,     &Win32LastOsError};
    }
};
