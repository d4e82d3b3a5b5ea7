#include "tests/umockdev/display_testbed.h"

#include "platform/linux/termios/termios_line_settings.h"
#include "sim/sim_pty_replies.h"
#include "sim/sim_version_protocol.h"
#include "tests/support/edid_samples.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// FT2232H: USB 2.0, bcdDevice 0x0700, strings 1 to 3, one configuration of two vendor-specific
// interfaces with a pair of 512-byte bulk endpoints each (0x81/0x02 for A, 0x83/0x04 for B).
const std::vector<uint8_t> kBridgeDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x03, 0x04, 0x10, 0x60, 0x00, 0x07,
    0x01, 0x02, 0x03, 0x01,                               // device
    0x09, 0x02, 0x37, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32, // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x02, // interface 0
    0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00, 0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00,
    0x09, 0x04, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x02, // interface 1
    0x07, 0x05, 0x83, 0x02, 0x00, 0x02, 0x00, 0x07, 0x05, 0x04, 0x02, 0x00, 0x02, 0x00,
};

// A keyboard: one HID interface with an interrupt endpoint.
const std::vector<uint8_t> kOtherDescriptors = {
    0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0x6D, 0x04, 0x1C, 0xC3, 0x00,
    0x64, 0x01, 0x02, 0x00, 0x01, 0x09, 0x02, 0x22, 0x00, 0x01, 0x01, 0x00, 0xA0,
    0x32, 0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00, 0x09, 0x21, 0x10,
    0x01, 0x00, 0x01, 0x22, 0x41, 0x00, 0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A,
};

// The FX3's device descriptor at SuperSpeed: USB 3.0, ep0 of 2^9 bytes, bcdDevice = the
// firmware version that the simulated display reports.
std::vector<uint8_t> Fx3Descriptors(uint16_t wFirmware)
{
    std::vector<uint8_t> bytes = {0x12,
                                  0x01,
                                  0x00,
                                  0x03,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x09,
                                  0xB4,
                                  0x04,
                                  0xF1,
                                  0x00,
                                  static_cast<uint8_t>(wFirmware & 0xFF),
                                  static_cast<uint8_t>(wFirmware >> 8),
                                  0x01,
                                  0x02,
                                  0x00,
                                  0x01};
    const std::vector<uint8_t> config = CSimFx3::ConfigurationDescriptorFor(EFx3LinkSpeed::Super);
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

// FTDI's vendor requests (bRequest), as libftdi1 sends them with the channel's interface + 1
// in wIndex.
constexpr uint8_t kSioReset = 0x00;
constexpr uint8_t kSioSetEventChar = 0x06;
constexpr uint8_t kSioSetErrorChar = 0x07;
constexpr uint8_t kSioSetLatency = 0x09;
constexpr uint8_t kSioGetLatency = 0x0A;
constexpr uint8_t kSioSetBitMode = 0x0B;
constexpr uint8_t kSioPollModemStatus = 0x05;
constexpr uint8_t kSioReadPins = 0x0C;
constexpr uint8_t kSioResetPurgeRx = 1; // libftdi1's value for the receive side

// The two modem status bytes that lead every packet the chip sends on a bulk IN endpoint.
constexpr uint8_t kModemStatus[2] = {0x32, 0x60};
constexpr size_t kBulkPacket = 512;

} // namespace

// The simulated FT2232H behind its node: channel A, once claimed, is the display's channel of
// the simulated chip (the MPSSE engine and the flash behind it); channel B belongs to the
// kernel's serial driver and is never a program's over USB.
class CDisplayTestbed::CFtdiTarget final : public IUsbSimTarget {
public:
    CFtdiTarget(CSimFtdiChip& chip, std::function<void()> catchUp,
                std::function<void(const std::string&)> log)
        : m_chip(chip), m_catchUp(std::move(catchUp)), m_log(std::move(log))
    {}

    void Claimed(uint32_t nInterface, bool bClaimed) override
    {
        if (nInterface != 0) {
            m_log("ftdi: interface " + std::to_string(nInterface) + " claimed over USB");
            return;
        }
        m_pending.clear();
        if (!bClaimed) {
            m_pChannel.reset();
            return;
        }
        for (const FtdiChipChannelInfo& channel : m_chip.ListChannels()) {
            if (channel.nInterface == 0 &&
                m_chip.OpenChannel(channel, m_pChannel) == EFtdiChipOpen::kOk)
                return;
        }
        m_log("ftdi: the simulated chip's channel A could not be opened");
    }

    int Control(uint8_t bRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                std::vector<uint8_t>& data) override
    {
        m_catchUp();
        if ((bRequestType & 0x60) != 0x40) {
            m_log("ftdi: standard request " + std::to_string(bRequest) + " stalled");
            return -1;
        }
        if ((wIndex & 0xFF) != 1 || !m_pChannel) {
            m_log("ftdi: vendor request " + std::to_string(bRequest) + " for interface index " +
                  std::to_string(wIndex & 0xFF) + " without channel A claimed");
            return -1;
        }
        bool bOk = true;
        switch (bRequest) {
        case kSioReset:
            if (wValue == 0)
                bOk = m_pChannel->Reset();
            else if (wValue == kSioResetPurgeRx)
                m_pending.clear();
            break;
        case kSioSetEventChar:
        case kSioSetErrorChar:
            (bRequest == kSioSetEventChar ? m_eventChar : m_errorChar) = wValue;
            bOk = m_pChannel->SetChars(static_cast<uint8_t>(m_eventChar), (m_eventChar >> 8) != 0,
                                       static_cast<uint8_t>(m_errorChar), (m_errorChar >> 8) != 0);
            break;
        case kSioSetLatency:
            m_nLatency = static_cast<uint8_t>(wValue);
            bOk = m_pChannel->SetLatencyTimer(m_nLatency);
            break;
        case kSioSetBitMode:
            bOk = m_pChannel->SetBitMode(static_cast<uint8_t>(wValue & 0xFF),
                                         static_cast<uint8_t>(wValue >> 8));
            break;
        case kSioGetLatency:
            if (!data.empty())
                data[0] = m_nLatency;
            return data.empty() ? 0 : 1;
        case kSioPollModemStatus:
            for (size_t i = 0; i < data.size() && i < 2; ++i)
                data[i] = kModemStatus[i];
            return static_cast<int>(std::min<size_t>(data.size(), 2));
        case kSioReadPins:
            if (!data.empty())
                data[0] = 0;
            return data.empty() ? 0 : 1;
        default: // line settings, flow control, modem lines: nothing the MPSSE link depends on
            break;
        }
        return bOk ? static_cast<int>((bRequestType & 0x80) != 0 ? 0 : data.size()) : -1;
    }

    bool Bulk(uint8_t nEndpoint, std::vector<uint8_t>& data) override
    {
        m_catchUp();
        if (!m_pChannel || (nEndpoint != 0x81 && nEndpoint != 0x02)) {
            m_log("ftdi: bulk transfer on endpoint " + std::to_string(nEndpoint) +
                  " without channel A claimed");
            return false;
        }
        if (nEndpoint == 0x02)
            return m_pChannel->Write(data.data(), static_cast<uint32_t>(data.size()), 5000) ==
                   static_cast<int>(data.size());

        // As the chip answers: what has arrived by its next latency tick, two status bytes
        // ahead of each packet's worth, the rest kept for the next transfer.
        if (m_pending.empty()) {
            std::vector<uint8_t> arrived;
            if (m_pChannel->Read(arrived, m_nLatency) < 0)
                return false;
            m_pending.insert(m_pending.end(), arrived.begin(), arrived.end());
        }
        const size_t nCapacity = data.size();
        data.clear();
        while (data.size() + 2 <= nCapacity) {
            data.insert(data.end(), kModemStatus, kModemStatus + 2);
            const size_t nRoom = std::min(kBulkPacket - 2, nCapacity - data.size());
            const size_t nTake = std::min(nRoom, m_pending.size());
            data.insert(data.end(), m_pending.begin(), m_pending.begin() + nTake);
            m_pending.erase(m_pending.begin(), m_pending.begin() + nTake);
            if (m_pending.empty())
                break;
        }
        return true;
    }

private:
    CSimFtdiChip& m_chip;
    std::function<void()> m_catchUp;
    std::function<void(const std::string&)> m_log;
    std::unique_ptr<IFtdiChipChannel> m_pChannel;
    std::deque<uint8_t> m_pending;
    uint16_t m_eventChar = 0;
    uint16_t m_errorChar = 0;
    uint8_t m_nLatency = 16;
};

// The simulated FX3 behind its node: its configuration descriptor and its vendor requests.
class CDisplayTestbed::CFx3Target final : public IUsbSimTarget {
public:
    CFx3Target(CSimFx3& fx3, std::function<void(const std::string&)> log)
        : m_fx3(fx3), m_log(std::move(log))
    {
        // The camera interface as the simulated library would have opened it.
        m_fx3.Open(0);
    }

    void Claimed(uint32_t nInterface, bool) override
    {
        m_log("fx3: interface " + std::to_string(nInterface) + " claimed");
    }

    int Control(uint8_t bRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                std::vector<uint8_t>& data) override
    {
        uint32_t nMoved = 0;
        const uint16_t wLength = static_cast<uint16_t>(data.size());
        if (bRequestType == 0x80 && bRequest == 6) { // GET_DESCRIPTOR
            if ((wValue >> 8) != 2) {
                m_log("fx3: descriptor " + std::to_string(wValue >> 8) + " stalled");
                return -1;
            }
            return m_fx3.GetConfigurationDescriptor(CSimFx3::kUsbHandle, data.data(), wLength,
                                                    &nMoved)
                       ? static_cast<int>(nMoved)
                       : -1;
        }
        return m_fx3.VendorOrClassRequest(CSimFx3::kUsbHandle, bRequestType, bRequest, wValue,
                                          wIndex, wLength, data.data(), &nMoved)
                   ? static_cast<int>(nMoved)
                   : -1;
    }

    bool Bulk(uint8_t nEndpoint, std::vector<uint8_t>&) override
    {
        m_log("fx3: bulk transfer on endpoint " + std::to_string(nEndpoint));
        return false;
    }

private:
    CSimFx3& m_fx3;
    std::function<void(const std::string&)> m_log;
};

namespace {

// umockdev 0.17 answers the terminal ioctls on its pty nodes from its ioctl records, which know
// none (isatty fails with ENOTTY): on /dev/ttyUSB1 they go to the pty itself, as the program's
// own call would. Reads and writes are left to the pty.
gboolean PassTerminalIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* pClient, gpointer)
{
    int nErrno = 0;
    GError* pError = nullptr;
    const int nResult = umockdev_ioctl_client_execute(pClient, &nErrno, &pError);
    if (pError != nullptr) {
        g_error_free(pError);
        umockdev_ioctl_client_complete(pClient, -1, EIO);
        return TRUE;
    }
    umockdev_ioctl_client_complete(pClient, nResult, nResult < 0 ? nErrno : 0);
    return TRUE;
}

} // namespace

CDisplayTestbed::CDisplayTestbed(const SimDisplayOptions& options)
    : m_sim(options), m_pTestbed(umockdev_testbed_new()),
      m_lastCall(std::chrono::steady_clock::now())
{
    auto log = [this](const std::string& line) { AddLog(line); };
    Paths& p = m_paths;

    p.bridge = Add("usb", "usb1/1-1", "",
                   {"idVendor",
                    "0403",
                    "idProduct",
                    "6010",
                    "bcdDevice",
                    "0700",
                    "busnum",
                    "1",
                    "devnum",
                    "2",
                    "speed",
                    "480",
                    "bConfigurationValue",
                    "1",
                    "bNumInterfaces",
                    " 2",
                    "serial",
                    "AVQD0001",
                    "product",
                    "VQ Display",
                    "manufacturer",
                    "FTDI"},
                   {"DEVTYPE", "usb_device", "DEVNAME", "/dev/bus/usb/001/002", "BUSNUM", "001",
                    "DEVNUM", "002", "PRODUCT", "403/6010/700", "ID_VENDOR_ID", "0403",
                    "ID_MODEL_ID", "6010", "DRIVER", "usb"});
    umockdev_testbed_set_attribute_binary(m_pTestbed, p.bridge.c_str(), "descriptors",
                                          const_cast<guint8*>(kBridgeDescriptors.data()),
                                          static_cast<gint>(kBridgeDescriptors.size()));
    for (int nInterface = 0; nInterface < 2; ++nInterface) {
        std::string& path = nInterface == 0 ? p.channelA : p.channelB;
        const std::string number = std::to_string(nInterface);
        path = Add("usb", "1-1:1." + number, p.bridge,
                   {"bInterfaceNumber", "0" + number, "bInterfaceClass", "ff", "bAlternateSetting",
                    " 0", "bNumEndpoints", "02"},
                   {"DEVTYPE", "usb_interface", "DRIVER", "ftdi_sio", "PRODUCT", "403/6010/700",
                    "INTERFACE", "255/255/255"});
        umockdev_testbed_set_attribute_link(m_pTestbed, path.c_str(), "driver",
                                            "../../../../bus/usb/drivers/ftdi_sio");
    }
    p.serialPort =
        Add("usb-serial", "ttyUSB1", p.channelB, {"port_number", "0"}, {"DRIVER", "ftdi_sio"});
    umockdev_testbed_set_attribute_link(m_pTestbed, p.serialPort.c_str(), "driver",
                                        "../../../../../bus/usb-serial/drivers/ftdi_sio");
    p.tty = Add("tty", "tty/ttyUSB1", p.serialPort, {},
                {"DEVNAME", "/dev/ttyUSB1", "MAJOR", "188", "MINOR", "1"});

    p.other = Add("usb", "usb1/1-2", "",
                  {"idVendor", "046d", "idProduct", "c31c", "bcdDevice", "6400", "busnum", "1",
                   "devnum", "3", "speed", "12", "bConfigurationValue", "1", "bNumInterfaces", " 1",
                   "product", "USB Keyboard"},
                  {"DEVTYPE", "usb_device", "DEVNAME", "/dev/bus/usb/001/003", "BUSNUM", "001",
                   "DEVNUM", "003", "PRODUCT", "46d/c31c/6400", "DRIVER", "usb"});
    umockdev_testbed_set_attribute_binary(m_pTestbed, p.other.c_str(), "descriptors",
                                          const_cast<guint8*>(kOtherDescriptors.data()),
                                          static_cast<gint>(kOtherDescriptors.size()));
    p.otherInterface =
        Add("usb", "1-2:1.0", p.other, {"bInterfaceNumber", "00", "bInterfaceClass", "03"},
            {"DEVTYPE", "usb_interface", "DRIVER", "usbhid", "INTERFACE", "3/1/1"});

    const std::vector<uint8_t> fx3Descriptors = Fx3Descriptors(options.wFX3FwVersion);
    p.fx3 = Add("usb", "usb2/2-1", "",
                {"idVendor", "04b4", "idProduct", "00f1", "bcdDevice", "0237", "busnum", "2",
                 "devnum", "2", "speed", "5000", "bConfigurationValue", "1", "bNumInterfaces", " 1",
                 "product", "FX3"},
                {"DEVTYPE", "usb_device", "DEVNAME", "/dev/bus/usb/002/002", "BUSNUM", "002",
                 "DEVNUM", "002", "PRODUCT", "4b4/f1/237", "ID_VENDOR_ID", "04b4", "ID_MODEL_ID",
                 "00f1", "DRIVER", "usb"});
    umockdev_testbed_set_attribute_binary(m_pTestbed, p.fx3.c_str(), "descriptors",
                                          const_cast<guint8*>(fx3Descriptors.data()),
                                          static_cast<gint>(fx3Descriptors.size()));
    p.fx3Interface = Add("usb", "2-1:1.0", p.fx3, {"bInterfaceNumber", "00"},
                         {"DEVTYPE", "usb_interface", "PRODUCT", "4b4/f1/237"});

    p.card = Add("drm", "pci0000:00/0000:00:02.0/drm/card0", "", {"dev", "226:0"},
                 {"DEVTYPE", "drm_minor"});
    p.connector = Add("drm", "card0-HDMI-A-1", p.card,
                      {"status", "connected", "enabled", "enabled", "dpms", "On"}, {});
    umockdev_testbed_set_attribute_binary(m_pTestbed, p.connector.c_str(), "edid",
                                          const_cast<guint8*>(kVqDisplayEdid.data()),
                                          static_cast<gint>(kVqDisplayEdid.size()));

    m_pFtdi = std::make_unique<CFtdiTarget>(
        m_sim.Chip(), [this] { CatchUpWithRealTime(); }, log);
    m_pFx3 = std::make_unique<CFx3Target>(m_sim.Fx3(), log);
    m_pBridgeNode = std::make_unique<CUsbdevfsSim>(m_pTestbed, "/dev/bus/usb/001/002", "ftdi_sio",
                                                   *m_pFtdi, log);
    m_pFx3Node =
        std::make_unique<CUsbdevfsSim>(m_pTestbed, "/dev/bus/usb/002/002", "", *m_pFx3, log);

    m_pTtyHandler = umockdev_ioctl_base_new();
    g_signal_connect(m_pTtyHandler, "handle-ioctl", G_CALLBACK(&PassTerminalIoctl), nullptr);
    GError* pError = nullptr;
    const bool bTtyAttached =
        umockdev_testbed_attach_ioctl(m_pTestbed, "/dev/ttyUSB1", m_pTtyHandler, &pError);
    if (pError != nullptr) {
        AddLog(std::string("testbed: /dev/ttyUSB1: ") + pError->message);
        g_error_free(pError);
    }

    const int nMaster = umockdev_testbed_get_dev_fd(m_pTestbed, "/dev/ttyUSB1");
    if (nMaster < 0)
        AddLog("testbed: /dev/ttyUSB1 has no pty");
    else
        m_serial = std::thread([this, nMaster, options] { ServeSerialLine(nMaster, options); });

    m_bReady = !p.bridge.empty() && !p.channelA.empty() && !p.channelB.empty() && !p.tty.empty() &&
               !p.fx3.empty() && !p.connector.empty() && m_pBridgeNode->Attached() &&
               m_pFx3Node->Attached() && bTtyAttached && nMaster >= 0;
}

CDisplayTestbed::~CDisplayTestbed()
{
    m_bStop = true;
    if (m_serial.joinable())
        m_serial.join();
    // The testbed's worker serves the nodes: it stops before the handlers go.
    g_object_unref(m_pTestbed);
    g_object_unref(m_pTtyHandler);
    m_pBridgeNode.reset();
    m_pFx3Node.reset();
}

std::string CDisplayTestbed::Add(const char* pszSubsystem, const std::string& name,
                                 const std::string& parent,
                                 const std::vector<std::string>& attributes,
                                 const std::vector<std::string>& properties)
{
    // As umockdev-record writes a device: only this form gives a device its node in /dev (a
    // plain file for a USB device, a pty for a tty).
    const std::string path = (parent.empty() ? std::string("/sys/devices") : parent) + "/" + name;
    std::string record = "P: " + path.substr(4) + "\n";
    for (size_t i = 0; i + 1 < properties.size(); i += 2) {
        if (properties[i] == "DEVNAME")
            record += "N: " + properties[i + 1].substr(5) + "\n";
        record += "E: " + properties[i] + "=" + properties[i + 1] + "\n";
    }
    record += std::string("E: SUBSYSTEM=") + pszSubsystem + "\n";
    for (size_t i = 0; i + 1 < attributes.size(); i += 2)
        record += "A: " + attributes[i] + "=" + attributes[i + 1] + "\n";
    GError* pError = nullptr;
    if (!umockdev_testbed_add_from_string(m_pTestbed, record.c_str(), &pError)) {
        AddLog("testbed: cannot add " + name + ": " + (pError ? pError->message : "?"));
        if (pError != nullptr)
            g_error_free(pError);
        return {};
    }
    return path;
}

void CDisplayTestbed::Remove(const std::vector<std::string>& paths)
{
    // The kernel reports the children before their parents.
    for (const std::string& path : paths)
        umockdev_testbed_uevent(m_pTestbed, path.c_str(), "remove");
    for (const std::string& path : paths)
        umockdev_testbed_remove_device(m_pTestbed, path.c_str());
}

void CDisplayTestbed::UnplugDisplay()
{
    const Paths& p = m_paths;
    Remove({p.tty, p.serialPort, p.channelB, p.channelA, p.bridge, p.fx3Interface, p.fx3});
}

void CDisplayTestbed::UnplugOtherDevice()
{
    Remove({m_paths.otherInterface, m_paths.other});
}

// The display lives in real time here: what the program waits out on the system's clock (a
// pause for the display to restart) passes for the simulated display too, whose clock
// otherwise moves only with the work on its wires. Each call on its wires first moves its
// clock on by the real time since the call before, on top of what the wires cost.
void CDisplayTestbed::CatchUpWithRealTime()
{
    const auto now = std::chrono::steady_clock::now();
    m_sim.Clock().Advance(std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastCall));
    m_lastCall = now;
}

void CDisplayTestbed::AddLog(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.push_back(line);
}

std::vector<std::string> CDisplayTestbed::Log() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

// The display's controller on the far end of /dev/ttyUSB1: what the program writes reaches the
// simulated display's version protocol while the line is set as the display's, and its replies
// come back after the display's latency.
void CDisplayTestbed::ServeSerialLine(int nMaster, const SimDisplayOptions& options)
{
    CSimVersionProtocol protocol;
    ApplySimVersionProtocol(options, protocol);

    CSimPtyReplies replies(protocol);
    while (!m_bStop) {
        pollfd fd{nMaster, POLLIN, 0};
        const int nReady = poll(&fd, 1, 10);
        if (nReady > 0 && (fd.revents & POLLIN) != 0) {
            uint8_t buffer[256];
            const ssize_t nRead = read(nMaster, buffer, sizeof buffer);
            termios tio{};
            SerialLineSettings settings;
            if (nRead > 0 && tcgetattr(nMaster, &tio) == 0) {
                LineSettingsFromTermios(tio, &settings);
                if (CSimPtyReplies::LineMatches(settings))
                    m_nRepliesQueued += static_cast<uint32_t>(
                        replies.Receive(buffer, static_cast<size_t>(nRead), SteadyClock::now()));
            }
        } else if (nReady > 0) {
            // No program has the port open (a hang-up on the master): wait for the next one.
            protocol.ForgetPartialQuery();
            replies.Drop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (const auto bytes = replies.TakeDue(SteadyClock::now())) {
            if (!bytes->empty() && write(nMaster, bytes->data(), bytes->size()) < 0)
                AddLog("serial: a reply could not be sent (errno " + std::to_string(errno) + ")");
        }
    }
}
