#pragma once

#include "platform/device_platform.h"
#include "platform/linux/display_usb_ids.h"
#include "platform/linux/drm_monitor_source.h"
#include "platform/linux/ftdi_sysfs.h"
#include "platform/linux/libftdi_d2xx.h"
#include "platform/linux/libusb_camera_library.h"
#include "platform/linux/libusb_usb_access.h"
#include "platform/linux/termios_serial_device.h"
#include "platform/monitor_source.h"
#include "platform/resource_source.h"
#include "platform/tracing_d2xx.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Where the Linux platform finds the display's interfaces.
struct LinuxPlatformOptions {
    uint16_t wFx3VendorId = kDefaultFx3VendorId;
    uint16_t wFx3ProductId = kDefaultFx3ProductId;
    std::filesystem::path sysfsRoot = kSysfsRoot;  // USB devices and their serial ports
    std::string ttyPrefix = "/dev/ttyUSB";         // the serial channels' tty devices
    std::filesystem::path drmRoot = kDrmSysfsRoot; // monitors
    ITraceSink* pD2xxTrace = nullptr; // records every D2XX call when given; must outlive it
};

// The real libraries on Linux, built once by the front-end and kept for the whole run: the
// FTDI bridge over libftdi1 and sysfs, the camera and USB access libraries over libusb, the
// COM ports over termios (port k + 1 is /dev/ttyUSB<k>, as the bridge layer numbers them), the
// system clock, and the monitors from the DRM connectors.
class CLinuxPlatform {
public:
    explicit CLinuxPlatform(const LinuxPlatformOptions& options = {});
    CLinuxPlatform(const CLinuxPlatform&) = delete;
    CLinuxPlatform& operator=(const CLinuxPlatform&) = delete;

    // What the device objects reach, with the given resources (the images linked into the
    // program, or others). The platform must outlive every device object built on it.
    CDevicePlatform Platform(IUiHost& ui, IResourceSource& resources);

    IMonitorSource& Monitors() { return m_monitors; }
    CLibftdiD2xx& D2xx() { return m_d2xx; }
    // The D2XX operations as the device objects reach them: traced when a trace was given.
    ID2xx& Bridge() { return m_pTraced ? static_cast<ID2xx&>(*m_pTraced) : m_d2xx; }
    CTermiosSerialDeviceOpener& Serial() { return m_serial; }

private:
    CLibftdiD2xx m_d2xx;
    std::unique_ptr<CTracingD2xx> m_pTraced;
    CLibusbCameraLibrary m_camera;
    CLibusbUsbAccess m_usbAccess;
    CTermiosSerialDeviceOpener m_serial;
    CDrmMonitorSource m_monitors;
};
