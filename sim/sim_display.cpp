#include "sim/sim_display.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

const char* const kSimDisplayOptionsUsage =
    "  --display-version TEXT|none  version text the display answers (default 01.02.00;\n"
    "                               none: it never answers)\n"
    "  --fx3-version HEX            FX3 firmware version word (default 0237)\n"
    "  --speed super|high|full      USB link of the FX3 (default super)\n"
    "  --fault FAULT                inject a fault; repeatable. FAULT is one of:\n"
    "      serial=refuse|corrupt|silence|late|garbage   the version query fails so\n"
    "      fx3-transfer=K[:CODE]    the K-th FX3 flash transfer fails (with CODE)\n"
    "      no-usb-handle            the camera interface has no USB device handle\n"
    "      camera-version           the camera library's version call fails\n"
    "      no-monitor               the display is not attached as a monitor\n"
    "      second-display           a second VQ Display is attached\n"
    "      other-ftdi               another FTDI device is attached\n"
    "      or a fault of the display's bridge:\n";

namespace {

bool ParseNumber(const std::string& text, int base, uint64_t nMax, uint64_t& value)
{
    if (text.empty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &pEnd, base);
    if (errno != 0 || *pEnd != '\0' || v > nMax || text[0] == '-')
        return false;
    value = v;
    return true;
}

bool ApplyFault(const std::string& faultText, SimDisplayOptions& options, std::string& error)
{
    static const struct {
        const char* name;
        ESimSerialFault fault;
    } kSerialFaults[] = {{"refuse", ESimSerialFault::Refuse},
                         {"corrupt", ESimSerialFault::CorruptChecksum},
                         {"silence", ESimSerialFault::Silence},
                         {"late", ESimSerialFault::LateReply},
                         {"garbage", ESimSerialFault::Garbage}};
    if (faultText.rfind("serial=", 0) == 0) {
        const std::string name = faultText.substr(7);
        for (const auto& entry : kSerialFaults) {
            if (name == entry.name) {
                options.serialFault = entry.fault;
                return true;
            }
        }
        error = "unknown serial fault '" + name + "'";
        return false;
    }
    if (faultText.rfind("fx3-transfer=", 0) == 0) {
        const std::string value = faultText.substr(13);
        const size_t colon = value.find(':');
        uint64_t k = 0, code = 0;
        if (!ParseNumber(value.substr(0, colon), 10, UINT32_MAX, k) || k == 0 ||
            (colon != std::string::npos &&
             !ParseNumber(value.substr(colon + 1), 10, UINT32_MAX, code))) {
            error = "fx3-transfer takes K[:CODE] with K from 1";
            return false;
        }
        options.nFailFx3Transfer = static_cast<uint32_t>(k);
        options.dwFx3Error = static_cast<uint32_t>(code);
        return true;
    }
    if (faultText == "no-usb-handle")
        options.bNoUsbHandle = true;
    else if (faultText == "camera-version")
        options.bCameraVersionFails = true;
    else if (faultText == "no-monitor")
        options.bNoMonitor = true;
    else if (faultText == "second-display")
        options.nDisplays = 2;
    else if (faultText == "other-ftdi")
        ++options.nOtherFtdi;
    else
        return ParseBridgeFault(faultText, options.bridge, error);
    return true;
}

} // namespace

int ApplySimDisplayOption(const std::vector<std::string>& args, size_t& i,
                          SimDisplayOptions& options, std::string& error)
{
    const std::string& name = args[i];
    const bool bTakesValue = name == "--display-version" || name == "--fx3-version" ||
                             name == "--speed" || name == "--fault";
    if (!bTakesValue)
        return 0;
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return -1;
    }
    const std::string& value = args[++i];
    if (name == "--display-version") {
        if (value == "none")
            options.versionText.reset();
        else if (value.size() < 8 || value.size() > 9) {
            error = "--display-version takes a text such as 01.04.00, or none";
            return -1;
        } else
            options.versionText = value;
        return 1;
    }
    if (name == "--fx3-version") {
        uint64_t v = 0;
        if (!ParseNumber(value, 16, 0xFFFF, v)) {
            error = "--fx3-version takes a hexadecimal word such as 0238";
            return -1;
        }
        options.wFX3FwVersion = static_cast<uint16_t>(v);
        return 1;
    }
    if (name == "--speed") {
        if (!ParseFx3LinkSpeed(value, options.speed)) {
            error = "--speed takes super, high or full";
            return -1;
        }
        return 1;
    }
    return ApplyFault(value, options, error) ? 1 : -1;
}

bool CSimDisplay::CUsbLoader::GetExecutablePath(std::wstring& path)
{
    path = L"C:\\Program Files\\VQ Display\\vqd-display-fw-updater.exe";
    return true;
}

CSimDisplay::CSimDisplay(const SimDisplayOptions& options)
    : m_bridge(m_clock, options.bridge), m_bus(m_bridge), m_tracedBus(m_bus, m_trace),
      m_chip(m_bridge), m_fx3(&m_trace, options.speed), m_usbLoader(m_fx3),
      m_serial(m_clock, static_cast<uint32_t>(CSimDisplayBridge::kChannels[1].nComPort))
{
    if (options.nDisplays > 1) {
        // A second display's bridge; its faults and flash are of no interest.
        m_pSecondBridge = std::make_unique<CSimDisplayBridge>(m_clock);
        m_bus.AddDisplay(*m_pSecondBridge);
        m_chip.AddDisplay(*m_pSecondBridge);
    }
    for (uint32_t n = 0; n < options.nOtherFtdi; ++n) {
        SimOtherFtdiDevice other;
        other.dwLocId += n * 0x10;
        other.nComPort += static_cast<int32_t>(n);
        m_bus.AddOther(other);
        m_chip.AddOther(other);
    }

    m_fx3.SetVersionWords(0x0001, 0x0002, 0x0003, options.wFX3FwVersion);
    m_fx3.SetVersionCallFails(options.bCameraVersionFails);
    if (options.bNoUsbHandle)
        m_fx3.SetUsbDeviceHandle(kUsbDeviceHandleNone);
    if (options.nFailFx3Transfer != 0)
        m_fx3.FailTransfer(options.nFailFx3Transfer, options.dwFx3Error);
    m_fx3.SetTransferCost(&m_clock, std::chrono::microseconds(options.nFx3TransferUs));

    m_serial.SetTrace(&m_trace);
    if (options.versionText)
        m_serial.SetVersionText(*options.versionText);
    else
        m_serial.SetFault(ESimSerialFault::Silence);
    if (options.serialFault != ESimSerialFault::None)
        m_serial.SetFault(options.serialFault);

    if (options.bNoMonitor)
        m_monitors.Clear();
}

CDevicePlatform CSimDisplay::Platform(IUiHost& ui, IResourceSource& resources)
{
    return CDevicePlatform{m_tracedBus, m_fx3,   m_usbLoader, m_serial,
                           resources,   m_clock, ui,          nullptr};
}

CDevicePlatform CSimDisplay::Platform(IUiHost& ui, IResourceSource& resources, ID2xx& d2xx)
{
    return CDevicePlatform{d2xx, m_fx3, m_usbLoader, m_serial, resources, m_clock, ui, nullptr};
}

void CSimDisplay::Unplug()
{
    m_bus.Unplug();
    m_chip.Unplug();
    m_serial.SetPlugged(false);
}
