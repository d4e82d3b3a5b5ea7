#pragma once

#include "device/usb_access.h"
#include "dispfw/mpsse_link.h"
#include "platform/device_platform.h"

// What the device objects share for the whole run: the platform's boundaries, the one MPSSE
// link of the process and the USB access library's entry points, built once by the front-end
// over its platform. Keeping them in one object, not in globals, lets a test start from a
// clean state. It must outlive every device object built on it.
struct CDeviceContext : CDevicePlatform {
    explicit CDeviceContext(const CDevicePlatform& platform)
        : CDevicePlatform(platform), usb(platform.usbLoader), link(platform.d2xx, platform.clock)
    {}
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;

    CUsbAccessLibrary usb;
    CMpsseLink link;
};
