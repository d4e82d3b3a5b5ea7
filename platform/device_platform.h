#pragma once

#include "platform/camera_library.h"
#include "platform/clock.h"
#include "platform/d2xx.h"
#include "platform/last_os_error.h"
#include "platform/resource_source.h"
#include "platform/serial_device.h"
#include "platform/ui_host.h"
#include "platform/usb_access_library.h"

// Everything outside the process that the device object and its update job reach, handed down
// by the front-end once at start-up: the real libraries, or the simulated display. Every
// referenced object outlives the device objects.
// Boundaries only: the process-wide objects built on them (the MPSSE link, the USB access
// library's entry points) belong to the device layer (device/device_context.h).
struct CDevicePlatform {
    ID2xx& d2xx;
    ICameraLibrary& camera;
    IUsbAccessLoader& usbLoader;
    ISerialDeviceOpener& serial;
    IResourceSource& resources;
    IClock& clock; // the time of the MPSSE link's waits
    IUiHost& ui;
    LastOsErrorFn pfnLastOsError = nullptr;
};
