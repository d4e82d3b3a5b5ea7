// What the FTDI enumeration reads from sysfs, on any bytes: the names of the devices folder's
// entries, the names below an interface, and the device's attribute files. No file is read or
// written: the texts are handed to the parsing that the sysfs reader runs on the files' bytes.

#include "fuzz/fuzz_check.h"
#include "fuzz/sysfs_sample.h"
#include "platform/linux/ftdi_sysfs.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsDecimal(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckNames(const SysfsSample& sample)
{
    std::string_view device;
    uint8_t nInterface = 0;
    if (!ParseUsbInterfaceName(sample.strEntry, device, nInterface))
        return;
    // The device name is the part before the colon of the same text.
    FUZZ_CHECK(device.data() == sample.strEntry.data());
    FUZZ_CHECK(sample.strEntry.size() > device.size() && sample.strEntry[device.size()] == ':');

    uint32_t nBus = 0;
    std::vector<uint8_t> ports;
    if (!ParseUsbDeviceName(device, nBus, ports))
        return;
    // A port path of one to seven hubs' ports, each numbered from 1.
    FUZZ_CHECK(nBus <= 0xFFFF);
    FUZZ_CHECK(!ports.empty() && ports.size() <= 7);
    FUZZ_CHECK(std::find(ports.begin(), ports.end(), 0) == ports.end());

    const uint32_t dwId = FtdiLocationId(nBus, ports, nInterface);
    FUZZ_CHECK(dwId != 0);
    // A packed id and a hashed one never meet: the low four bits tell them apart.
    const bool bPacks = nBus <= 0xFF && ports.size() <= 5 && nInterface < 15 &&
                        std::all_of(ports.begin(), ports.end(), [](uint8_t p) { return p <= 15; });
    FUZZ_CHECK((dwId & 0xF) == (bPacks ? nInterface + 1u : 0u));
    FUZZ_CHECK(dwId == FtdiLocationId(nBus, ports, nInterface));
}

void CheckAttributeText(const std::string& raw)
{
    const std::string text = SysfsAttributeText(raw);
    FUZZ_CHECK(text.size() <= kMaxSysfsAttributeBytes);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    if (text.empty())
        return;
    // Nothing around it that the file's writer or its line end put there, and nothing that was
    // not in the file's first bytes.
    FUZZ_CHECK(text.front() != ' ' && text.front() != '\t');
    FUZZ_CHECK(std::string_view(" \t\r\n").find(text.back()) == std::string_view::npos);
    const std::string_view head = std::string_view(raw).substr(0, kMaxSysfsAttributeBytes);
    FUZZ_CHECK(head.find(text) != std::string_view::npos);
}

void CheckDevice(const SysfsSample& sample)
{
    const FtdiSysfsDevice device = ParseFtdiSysfsDevice([&](const char* pszName) {
        for (size_t i = 0; i < kSysfsAttributeNames.size(); ++i)
            if (std::strcmp(pszName, kSysfsAttributeNames[i]) == 0)
                return sample.attributes[i];
        FUZZ_CHECK(!"an attribute the device reader does not name");
        return std::optional<std::string>();
    });
    if (!device.bValid)
        return;
    // A device is known by its vendor and product ids; without them it is passed over.
    FUZZ_CHECK(sample.attributes[0] && sample.attributes[1]);
    FUZZ_CHECK(device.nInterfaces <= 255);
    FUZZ_CHECK(device.strSerial.size() <= kMaxSysfsAttributeBytes &&
               device.strProduct.size() <= kMaxSysfsAttributeBytes);
}

void CheckTtyEntry(const std::string& name)
{
    const int32_t k = TtyUsbNumberOfEntry(name);
    FUZZ_CHECK(k >= -1);
    if (k < 0)
        return;
    // Only "ttyUSB" and a decimal number, which is k.
    FUZZ_CHECK(name.rfind("ttyUSB", 0) == 0 && IsDecimal(std::string_view(name).substr(6)));
    FUZZ_CHECK(std::stoull(name.substr(6)) == static_cast<uint64_t>(k));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const SysfsSample sample = DecodeSysfsSample(pData, nSize);
    CheckNames(sample);
    CheckTtyEntry(sample.strTtyEntry);
    for (const auto& attribute : sample.attributes)
        if (attribute)
            CheckAttributeText(*attribute);
    CheckDevice(sample);
    return 0;
}
