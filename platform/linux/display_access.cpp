/*
 * Finds the display's device nodes that this user may not open. It walks the USB devices that
 * sysfs lists and keeps those whose vendor and product ids are in the given set. For each one it
 * tests the libusb node built from busnum and devnum, and every ttyUSB node under that device's
 * interfaces. The access test is passed in, so only the error number it returns decides what is
 * reported.
 */
#include "platform/linux/display_access.h"

#include "core/parse_number.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

// An attribute file's text as sysfs gives it, bounded; empty when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads at most kMaxSysfsAttributeBytes, then cuts the string to what was read; a file that
    // cannot be opened reads nothing and gives empty text.
    std::string raw(kMaxSysfsAttributeBytes, '\0');
    file.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    raw.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return SysfsAttributeText(raw);
}

bool IsPermissionError(int nError)
{
    // Only these two count: ENOENT or any other error is not reported.
    return nError == EACCES || nError == EPERM;
}

} // namespace

int CheckDeviceNodeAccess(const std::filesystem::path& deviceNode)
{
    // The effective ids, as an open by this process would be judged; ACLs (which uaccess
    // grants) count.
    return ::faccessat(AT_FDCWD, deviceNode.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::vector<InaccessibleDeviceNode>
FindInaccessibleDeviceNodes(const std::filesystem::path& sysfsRoot,
                            std::span<const UsbDeviceId> ids, const DeviceNodeAccessCheck& check,
                            const std::filesystem::path& devRoot)
{
    std::vector<InaccessibleDeviceNode> found;
    const std::filesystem::path devicesDir = sysfsRoot / "bus" / "usb" / "devices";
    std::error_code error;
    std::vector<std::filesystem::path> entries;
    // Listing stops at the first error and keeps the entries already read; a folder that cannot be
    // opened gives none.
    for (std::filesystem::directory_iterator it(devicesDir, error), end; !error && it != end;
         it.increment(error))
        entries.push_back(it->path());
    // The same order every time, whatever order the folder lists its entries in.
    std::sort(entries.begin(), entries.end());

    for (const std::filesystem::path& entry : entries) {
        const std::string strName = entry.filename().string();
        uint32_t nBus = 0;
        std::vector<uint8_t> ports;
        // Interface entries and other names that ParseUsbDeviceName rejects are skipped here.
        if (!ParseUsbDeviceName(strName, nBus, ports))
            continue;
        UsbDeviceId id;
        // Missing or malformed ids skip the device, as does a pair not in ids.
        if (!ParseNumber(ReadAttribute(entry / "idVendor"), id.wVendorId, ENumberSyntax::kHex) ||
            !ParseNumber(ReadAttribute(entry / "idProduct"), id.wProductId, ENumberSyntax::kHex) ||
            std::find(ids.begin(), ids.end(), id) == ids.end())
            continue;

        unsigned nBusNum = 0, nDevNum = 0;
        // Both numbers are capped at 999 so that each fits three digits; busnum 1 and devnum 4
        // give bus/usb/001/004.
        if (ParseNumber(ReadAttribute(entry / "busnum"), nBusNum, ENumberSyntax::kDecimal, 999u) &&
            ParseNumber(ReadAttribute(entry / "devnum"), nDevNum, ENumberSyntax::kDecimal, 999u)) {
            char szNode[32] = {};
            std::snprintf(szNode, sizeof(szNode), "bus/usb/%03u/%03u", nBusNum, nDevNum);
            const std::filesystem::path node = devRoot / szNode;
            if (IsPermissionError(check(node)))
                found.push_back({id, strName, node});
        }

        // The serial ports of its interfaces ("1-2:1.1/ttyUSB3").
        for (const std::filesystem::path& iface : entries) {
            std::string_view device;
            uint8_t nInterface = 0;
            if (!ParseUsbInterfaceName(iface.filename().string(), device, nInterface) ||
                device != strName)
                continue;
            std::error_code ttyError;
            // An interface folder that cannot be listed adds no serial ports.
            for (std::filesystem::directory_iterator it(iface, ttyError), end;
                 !ttyError && it != end; it.increment(ttyError)) {
                const std::string strEntry = it->path().filename().string();
                // Only ttyUSB entries are checked, at devRoot under the same name.
                if (TtyUsbNumberOfEntry(strEntry) < 0)
                    continue;
                const std::filesystem::path node = devRoot / strEntry;
                if (IsPermissionError(check(node)))
                    found.push_back({id, strName, node});
            }
        }
    }
    return found;
}
