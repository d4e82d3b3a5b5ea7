#pragma once

// Whether the display's USB devices, when the system lists them, may be opened by this user.
// Without the udev rule (or before the user has plugged the display in again, or logged in
// again, since it was installed) their device nodes belong to root: libusb and libftdi1 then
// fail to open them, the device search finds nothing, and "There are no devices" would send
// the user to the cables although the display is there.

#include "platform/linux/ftdi_sysfs.h"
#include "platform/linux/udev_device_monitor.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

// A device node of the display that the system lists but this user may not open.
struct InaccessibleDeviceNode {
    UsbDeviceId id;                   // the USB device it belongs to
    std::string strDeviceName;        // the USB device's sysfs name ("1-2")
    std::filesystem::path deviceNode; // "/dev/bus/usb/001/004", "/dev/ttyUSB1"
};

// Whether the user may read and write a device node: 0, or the error number (EACCES, EPERM,
// ENOENT, ...). Looks only; nothing is opened, so a serial port's lines are not touched.
using DeviceNodeAccessCheck = std::function<int(const std::filesystem::path& deviceNode)>;
int CheckDeviceNodeAccess(const std::filesystem::path& deviceNode);

// The device nodes of the listed USB devices with one of the ids (the display's bridge and
// FX3), and the serial ports of their interfaces, that refuse this user for want of permission
// (EACCES or EPERM). A node that is missing or fails otherwise is no permission problem and is
// not named. The USB device nodes are where libusb opens them: <devRoot>/bus/usb/BBB/DDD from
// the device's busnum and devnum; the serial ports <devRoot>/ttyUSB<k>.
std::vector<InaccessibleDeviceNode>
FindInaccessibleDeviceNodes(const std::filesystem::path& sysfsRoot,
                            std::span<const UsbDeviceId> ids,
                            const DeviceNodeAccessCheck& check = CheckDeviceNodeAccess,
                            const std::filesystem::path& devRoot = "/dev");
