#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where the kernel publishes its devices; USB devices and their interfaces are listed under
// bus/usb/devices below it.
inline constexpr const char* kSysfsRoot = "/sys";

// The USB vendor id of FTDI's bridges.
inline constexpr uint16_t kFtdiVendorId = 0x0403;

// One interface (one channel) of an attached USB device, as sysfs describes it. Every text is
// what the device or the kernel reported, bounded and without its line end.
struct FtdiSysfsInterface {
    std::string strDeviceName;    // "1-2.3": bus 1, port 2 of the root hub, port 3 of a hub
    std::string strInterfaceName; // "1-2.3:1.0": the device's configuration 1, interface 0
    uint32_t nBus = 0;
    std::vector<uint8_t> ports; // port path from the root hub, outermost first
    uint8_t nInterface = 0;     // interface number within the device
    uint32_t nInterfaces = 0;   // interfaces of the device's active configuration
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    uint16_t wBcdDevice = 0;
    std::string strSerial;     // the device's serial number string; empty when it has none
    std::string strProduct;    // the device's product string; empty when it has none
    std::string strDriver;     // kernel driver bound to the interface; empty when none
    uint32_t dwLocationId = 0; // FtdiLocationId of the interface, never 0
};

// A location id for a channel, made from where the device sits on the bus and which of its
// interfaces the channel is, so that it stays the same for as long as the device stays in its
// port. The common case packs the bus number (bits 31-24), up to five port numbers of 1 to 15
// (four bits each, outermost in bits 23-20) and the interface number plus one (bits 3-0).
// Deeper or wider paths are hashed instead, with 0 in bits 3-0, so a hashed id can never equal
// a packed one. Never 0: the enumeration uses 0 for "no location".
uint32_t FtdiLocationId(uint32_t nBus, std::span<const uint8_t> ports, uint8_t nInterface);

// The texts of a sysfs tree as CFtdiSysfs reads them, apart from the files, so that they can be
// given any bytes: names of the devices folder's entries and the contents of attribute files.

// "1-2.3:1.0" into the device name "1-2.3" (a view into name) and interface number 0; false for
// any other name.
bool ParseUsbInterfaceName(std::string_view name, std::string_view& device, uint8_t& nInterface);

// "1-2.3" into bus 1 and the port path {2, 3}; false for root hubs ("usb1"), paths deeper than
// USB allows and anything else.
bool ParseUsbDeviceName(std::string_view name, uint32_t& nBus, std::vector<uint8_t>& ports);

// Longest attribute text kept: USB string descriptors hold at most 126 characters.
inline constexpr size_t kMaxSysfsAttributeBytes = 256;

// The text of an attribute file from its bytes: the first kMaxSysfsAttributeBytes at most, up
// to a NUL, without the line end and the blanks around it.
std::string SysfsAttributeText(std::string_view raw);

// The attributes of a USB device that the listing uses.
struct FtdiSysfsDevice {
    bool bValid = false; // the vendor and product ids were read
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    uint16_t wBcdDevice = 0;
    uint32_t nInterfaces = 0; // 0 when unreadable
    std::string strSerial;
    std::string strProduct;
};

// A device's attributes from its attribute files; rawAttribute gives the bytes of the file of
// that name ("idVendor", "idProduct", "bcdDevice", "bNumInterfaces", "serial", "product"), at
// most kMaxSysfsAttributeBytes of them, or nothing when the file cannot be read.
FtdiSysfsDevice ParseFtdiSysfsDevice(
    const std::function<std::optional<std::string>(const char* pszName)>& rawAttribute);

// The k of an interface's "ttyUSB<k>" entry; -1 for any other name.
int32_t TtyUsbNumberOfEntry(std::string_view name);

// Reads the USB part of a sysfs tree. The root is that of the whole tree ("/sys"); tests hand
// in a tree of their own.
class CFtdiSysfs {
public:
    explicit CFtdiSysfs(std::filesystem::path root = kSysfsRoot);

    // Every interface of every attached device with this vendor id, ordered by bus, port path
    // and interface number, so that the order stays the same while nothing is plugged or
    // unplugged. Empty when the tree has no USB devices at all.
    std::vector<FtdiSysfsInterface> ListInterfaces(uint16_t wVendorId = kFtdiVendorId) const;

    // The k of the serial device /dev/ttyUSB<k> that the kernel's USB serial driver created
    // for an interface ("1-2.3:1.1"); -1 when the interface has none (no driver, another
    // driver, or the channel is claimed by a program).
    int32_t TtyUsbNumber(const std::string& strInterfaceName) const;

    // Name of the kernel driver bound to an interface ("ftdi_sio", or "usbfs" while a program
    // holds it through libusb); empty when none is bound or the interface is gone.
    std::string BoundDriver(const std::string& strInterfaceName) const;

    const std::filesystem::path& DevicesDir() const { return m_devicesDir; }

private:
    std::filesystem::path m_devicesDir;
};
