#pragma once

#include "device/camera_library.h"
#include "device/serial_device.h"
#include "device/ui_host.h"
#include "device/usb_access.h"
#include "dispfw/d2xx.h"
#include "dispfw/disp_fw_image_ctrl.h"
#include "dispfw/mpsse_link.h"
#include "images/resource_source.h"

// Everything outside the process that the device object and its update job reach, handed down
// by the front-end once at start-up: the real libraries, or the simulated display. Every
// referenced object outlives the device objects.
struct CDevicePlatform {
    ID2xx& d2xx;
    ICameraLibrary& camera;
    CUsbAccessLibrary& usb;
    ISerialDeviceOpener& serial;
    IResourceSource& resources;
    CMpsseLink& link; // the one MPSSE link of the process
    IUiHost& ui;
    LastOsErrorFn pfnLastOsError = nullptr;
};
