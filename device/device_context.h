#pragma once

#include "device/run_journal.h"
#include "device/usb_access.h"
#include "dispfw/mpsse_link.h"
#include "platform/device_platform.h"

#include <filesystem>
#include <utility>

// What the device objects share for the whole run: the platform's boundaries, the one MPSSE
// link of the process and the USB access library's entry points, built once by the front-end
// over its platform. Keeping them in one object, not in globals, lets a test start from a
// clean state. It must outlive every device object built on it.
// The status log's place is handed in as well: the updater passes kStatusLogFileName (the
// current directory), a test a place of its own.
struct CDeviceContext : CDevicePlatform {
    CDeviceContext(const CDevicePlatform& platform, std::filesystem::path statusLog)
        : CDevicePlatform(platform), statusLogPath(std::move(statusLog)), usb(platform.usbLoader),
          link(platform.d2xx, platform.clock)
    {}
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;

    const std::filesystem::path statusLogPath; // where a failed decryption leaves its record
    CUsbAccessLibrary usb;
    CMpsseLink link;
    // What the run's device objects found and did, for the run's log line.
    CRunJournal journal;
};
