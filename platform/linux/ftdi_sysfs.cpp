/*
 * Lists the USB interfaces that a sysfs tree shows for one vendor id, and looks inside single
 * interface folders. The parsers of entry names and attribute text take plain strings, so any
 * bytes can be fed to them; CFtdiSysfs only walks folders and reads files. ListInterfaces walks
 * the devices folder and keeps names shaped like interfaces. It reads each parent device's
 * attributes once into a map, drops other vendors, adds the bound driver and location id, raises
 * interface counts to what was seen, and sorts. TtyUsbNumber and BoundDriver first refuse names
 * that could leave the devices folder.
 */
#include "platform/linux/ftdi_sysfs.h"

#include "core/parse_number.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// USB allows five hubs between the root hub and a device, seven tiers in all.
constexpr size_t kMaxPortDepth = 7;

// Decimal text no greater than nMax into value, with ParseNumber deciding what counts as valid
// text.
bool ParseDecimal(std::string_view text, uint32_t nMax, uint32_t& value)
{
    return ParseNumber(text, value, ENumberSyntax::kDecimal, nMax);
}

// Hex text into a 16-bit value, as the sysfs id and release attributes hold them.
bool ParseHexWord(std::string_view text, uint16_t& value)
{
    return ParseNumber(text, value, ENumberSyntax::kHex);
}

// The bytes of an attribute file, at most kMaxSysfsAttributeBytes. Empty optional when it cannot
// be read.
std::optional<std::string> ReadRawAttribute(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text(kMaxSysfsAttributeBytes, '\0');
    // A file shorter than the buffer sets eof and fail, which is not an error here; only bad, a
    // failed read, drops the text.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is what was really read, so a 5-byte file leaves a 5-byte string; the max guards the
    // cast against a negative count.
    text.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    if (file.bad())
        return std::nullopt;
    return text;
}

// A name that stays inside the directory it is looked up in.
bool IsPlainName(const std::string& name)
{
    // Refusing ".", "..", empty names and any slash keeps m_devicesDir / name one level below the
    // devices folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// One FNV-1a step: xor in the byte, then multiply by the 32-bit FNV prime, wrapping modulo 2^32.
uint32_t Fnv1a(uint32_t nHash, uint8_t b)
{
    return (nHash ^ b) * 16777619u;
}

} // namespace

// "1-2.3": the bus text "1" gives 1, then "2" and "3" are split at the dots into ports {2, 3}.
// "usb1" has no dash and is refused. On failure, ports may hold part of the path.
bool ParseUsbDeviceName(std::string_view name, uint32_t& nBus, std::vector<uint8_t>& ports)
{
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || !ParseDecimal(name.substr(0, dash), 0xFFFF, nBus))
        return false;
    ports.clear();
    std::string_view rest = name.substr(dash + 1);
    while (true) {
        const size_t dot = rest.find('.');
        uint32_t nPort = 0;
        // Port 0 is refused. The depth check comes before the push, so seven ports pass and an
        // eighth component fails.
        if (!ParseDecimal(rest.substr(0, dot), 255, nPort) || nPort == 0 ||
            ports.size() == kMaxPortDepth)
            return false;
        ports.push_back(static_cast<uint8_t>(nPort));
        if (dot == std::string_view::npos)
            return true;
        rest = rest.substr(dot + 1);
    }
}

// "1-2.3:1.0": the tail "1.0" splits into configuration 1, which is parsed only to check it, and
// interface 0. device and nInterface change only on success, and device views into name, so name
// must outlive it.
bool ParseUsbInterfaceName(std::string_view name, std::string_view& device, uint8_t& nInterface)
{
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view tail = name.substr(colon + 1);
    const size_t dot = tail.find('.');
    uint32_t nConfig = 0, nNumber = 0;
    if (dot == std::string_view::npos || !ParseDecimal(tail.substr(0, dot), 255, nConfig) ||
        !ParseDecimal(tail.substr(dot + 1), 255, nNumber))
        return false;
    device = name.substr(0, colon);
    nInterface = static_cast<uint8_t>(nNumber);
    return true;
}

// "  ab c\r\n" loses its line end and leading blanks and becomes "ab c". Text after a NUL is
// dropped first.
std::string SysfsAttributeText(std::string_view raw)
{
    std::string text(raw.substr(0, kMaxSysfsAttributeBytes));
    // find gives npos when there is no NUL, and min turns that into the whole length.
    text.resize(std::min(text.find('\0'), text.size()));
    const size_t end = text.find_last_not_of(" \t\r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
    const size_t begin = text.find_first_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin);
}

// bValid stays false, and the device is returned at once, unless both ids are read as hex.
// bcdDevice and bNumInterfaces are optional: a failed parse of either leaves the device valid. A
// missing serial or product becomes empty text.
FtdiSysfsDevice ParseFtdiSysfsDevice(
    const std::function<std::optional<std::string>(const char* pszName)>& rawAttribute)
{
    auto attribute = [&](const char* pszName) -> std::optional<std::string> {
        if (auto raw = rawAttribute(pszName))
            return SysfsAttributeText(*raw);
        return std::nullopt;
    };
    FtdiSysfsDevice device;
    const auto vendor = attribute("idVendor");
    const auto product = attribute("idProduct");
    if (!vendor || !product || !ParseHexWord(*vendor, device.wVendorId) ||
        !ParseHexWord(*product, device.wProductId))
        return device;
    if (const auto bcd = attribute("bcdDevice"))
        ParseHexWord(*bcd, device.wBcdDevice);
    if (const auto count = attribute("bNumInterfaces"))
        ParseDecimal(*count, 255, device.nInterfaces);
    device.strSerial = attribute("serial").value_or("");
    device.strProduct = attribute("product").value_or("");
    device.bValid = true;
    return device;
}

// "ttyUSB12" gives 12. A bare "ttyUSB" fails the length check. The bound keeps k inside int32_t,
// so the cast is exact and -1 stays free for "none".
int32_t TtyUsbNumberOfEntry(std::string_view name)
{
    constexpr std::string_view kPrefix = "ttyUSB";
    uint32_t k = 0;
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        !ParseDecimal(name.substr(kPrefix.size()), 0x7FFFFFFE, k))
        return -1;
    return static_cast<int32_t>(k);
}

// Bus 1, ports {2, 3}, interface 0 packs as 0x01000000 | 2<<20 | 3<<16 | 1 = 0x01230001.
// nInterface < 15 keeps interface+1 within 1 to 15, so a packed low nibble is nonzero. A hash
// clears that nibble, so the two kinds cannot meet.
uint32_t FtdiLocationId(uint32_t nBus, std::span<const uint8_t> ports, uint8_t nInterface)
{
    const bool bPacks = nBus <= 0xFF && ports.size() <= 5 && nInterface < 15 &&
                        std::all_of(ports.begin(), ports.end(), [](uint8_t p) { return p <= 15; });
    if (bPacks) {
        uint32_t dwId = nBus << 24;
        for (size_t i = 0; i < ports.size(); ++i)
            dwId |= static_cast<uint32_t>(ports[i]) << (20 - 4 * i);
        return dwId | (static_cast<uint32_t>(nInterface) + 1);
    }
    // FNV-1a offset basis. Bus bytes go in lowest first, then the port count, the ports and the
    // interface; the count keeps {1, 2} apart from {1} followed by interface 2.
    uint32_t nHash = 2166136261u;
    for (int shift = 0; shift < 32; shift += 8)
        nHash = Fnv1a(nHash, static_cast<uint8_t>(nBus >> shift));
    nHash = Fnv1a(nHash, static_cast<uint8_t>(ports.size()));
    for (uint8_t p : ports)
        nHash = Fnv1a(nHash, p);
    nHash = Fnv1a(nHash, nInterface);
    const uint32_t dwId = nHash & ~0xFu;
    return dwId != 0 ? dwId : 0x10u;
}

// Only the USB devices folder is kept; every lookup is relative to it.
CFtdiSysfs::CFtdiSysfs(fs::path root) : m_devicesDir(std::move(root) / "bus" / "usb" / "devices") {}

std::vector<FtdiSysfsInterface> CFtdiSysfs::ListInterfaces(uint16_t wVendorId) const
{
    std::vector<FtdiSysfsInterface> interfaces;
    // std::less<> lets the map be searched with the string_view device name without building a
    // string.
    std::map<std::string, FtdiSysfsDevice, std::less<>> devices;

    std::error_code ec;
    // The error_code forms make a missing folder yield an empty list and an error mid-walk end it,
    // instead of throwing.
    fs::directory_iterator it(m_devicesDir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string_view deviceName;
        FtdiSysfsInterface entry;
        if (!ParseUsbInterfaceName(name, deviceName, entry.nInterface) ||
            !ParseUsbDeviceName(deviceName, entry.nBus, entry.ports))
            continue;

        // A device with several interfaces has its attributes read once. Other vendors' devices
        // are cached too, so their other interfaces are skipped without rereading.
        auto found = devices.find(deviceName);
        if (found == devices.end()) {
            const fs::path dir = m_devicesDir / deviceName;
            found = devices
                        .emplace(std::string(deviceName),
                                 ParseFtdiSysfsDevice([&](const char* pszName) {
                                     return ReadRawAttribute(dir / pszName);
                                 }))
                        .first;
        }
        const FtdiSysfsDevice& device = found->second;
        if (!device.bValid || device.wVendorId != wVendorId)
            continue;

        // deviceName views into name, which dies with this iteration, so it is copied.
        entry.strDeviceName = std::string(deviceName);
        entry.strInterfaceName = name;
        entry.nInterfaces = device.nInterfaces;
        entry.wVendorId = device.wVendorId;
        entry.wProductId = device.wProductId;
        entry.wBcdDevice = device.wBcdDevice;
        entry.strSerial = device.strSerial;
        entry.strProduct = device.strProduct;
        entry.strDriver = BoundDriver(name);
        entry.dwLocationId = FtdiLocationId(entry.nBus, entry.ports, entry.nInterface);
        interfaces.push_back(std::move(entry));
    }

    // A device whose interface count is unreadable has at least the interfaces listed.
    for (FtdiSysfsInterface& entry : interfaces) {
        // Example: bNumInterfaces unreadable (0), and "1-2:1.0" and "1-2:1.1" listed, so both get
        // 2. A larger reported count is kept.
        const auto nListed = static_cast<uint32_t>(
            std::count_if(interfaces.begin(), interfaces.end(), [&](const FtdiSysfsInterface& e) {
                return e.strDeviceName == entry.strDeviceName;
            }));
        entry.nInterfaces = std::max(entry.nInterfaces, nListed);
    }

    std::sort(interfaces.begin(), interfaces.end(),
              [](const FtdiSysfsInterface& a, const FtdiSysfsInterface& b) {
                  // Port vectors compare element by element, so {2} comes before {2, 3} and {2, 3}
                  // before {3}. The interface name makes the order total.
                  return std::tie(a.nBus, a.ports, a.nInterface, a.strInterfaceName) <
                         std::tie(b.nBus, b.ports, b.nInterface, b.strInterfaceName);
              });
    return interfaces;
}

// The lowest k among the folder's ttyUSB<k> entries. A missing folder sets ec and gives -1.
int32_t CFtdiSysfs::TtyUsbNumber(const std::string& strInterfaceName) const
{
    if (!IsPlainName(strInterfaceName))
        return -1;
    int32_t nLowest = -1;
    std::error_code ec;
    fs::directory_iterator it(m_devicesDir / strInterfaceName, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const int32_t k = TtyUsbNumberOfEntry(it->path().filename().string());
        if (k >= 0 && (nLowest < 0 || k < nLowest))
            nLowest = k;
    }
    return nLowest;
}

std::string CFtdiSysfs::BoundDriver(const std::string& strInterfaceName) const
{
    if (!IsPlainName(strInterfaceName))
        return {};
    std::error_code ec;
    // The driver entry is a symlink to the driver's folder, whose last component is the driver's
    // name. A missing link sets ec.
    const fs::path target = fs::read_symlink(m_devicesDir / strInterfaceName / "driver", ec);
    return ec ? std::string() : target.filename().string();
}
