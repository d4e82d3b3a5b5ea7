#include "platform/linux/libftdi_chip.h"

#include <algorithm>
#include <climits>
#include <ftdi.h>
#include <libusb.h>

namespace {

// Bytes asked from the chip in one go; what the chip sends beyond it stays in libftdi's own
// buffer for the next call.
constexpr size_t kReadChunk = 65536;

// The libusb device at a bus and port path in a device list, or null. The ids must match too,
// so that a device plugged into the port since the listing is not taken for the listed one.
libusb_device* FindUsbDevice(libusb_device** ppList, ssize_t nDevices,
                             const FtdiChipChannelInfo& channel)
{
    for (ssize_t i = 0; i < nDevices; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(ppList[i], &descriptor) != LIBUSB_SUCCESS ||
            descriptor.idVendor != channel.wVendorId || descriptor.idProduct != channel.wProductId)
            continue;
        uint8_t path[8] = {};
        const int nPorts = libusb_get_port_numbers(ppList[i], path, sizeof(path));
        if (libusb_get_bus_number(ppList[i]) == channel.nBus && nPorts >= 0 &&
            static_cast<size_t>(nPorts) == channel.ports.size() &&
            std::equal(channel.ports.begin(), channel.ports.end(), path))
            return ppList[i];
    }
    return nullptr;
}

// A channel claimed through libftdi; the context is freed, and the interface given back to
// the kernel's serial driver, when it goes.
class CLibftdiChannel final : public IFtdiChipChannel {
public:
    explicit CLibftdiChannel(ftdi_context* pFtdi) : m_pFtdi(pFtdi) {}
    ~CLibftdiChannel() override
    {
        ftdi_usb_close(m_pFtdi);
        ftdi_free(m_pFtdi);
    }
    CLibftdiChannel(const CLibftdiChannel&) = delete;
    CLibftdiChannel& operator=(const CLibftdiChannel&) = delete;

    bool Reset() override { return ftdi_usb_reset(m_pFtdi) == 0; }

    int Write(const uint8_t* pData, uint32_t nCount, uint32_t nTimeoutMs) override
    {
        if (nCount > INT_MAX)
            return -1;
        m_pFtdi->usb_write_timeout = static_cast<int>(std::min<uint32_t>(nTimeoutMs, INT_MAX));
        const int n = ftdi_write_data(m_pFtdi, pData, static_cast<int>(nCount));
        return n < 0 ? -1 : n;
    }

    int Read(std::vector<uint8_t>& rx, uint32_t nWaitMs) override
    {
        m_chunk.resize(kReadChunk);
        m_pFtdi->usb_read_timeout = static_cast<int>(std::min<uint32_t>(nWaitMs, INT_MAX));
        const int n = ftdi_read_data(m_pFtdi, m_chunk.data(), static_cast<int>(m_chunk.size()));
        if (n == LIBUSB_ERROR_TIMEOUT)
            return 0;
        if (n < 0)
            return -1;
        rx.insert(rx.end(), m_chunk.begin(), m_chunk.begin() + n);
        return n;
    }

    bool SetTransferSizes(uint32_t nInSize, uint32_t nOutSize) override
    {
        return (nInSize == 0 || ftdi_read_data_set_chunksize(m_pFtdi, nInSize) == 0) &&
               (nOutSize == 0 || ftdi_write_data_set_chunksize(m_pFtdi, nOutSize) == 0);
    }

    bool SetChars(uint8_t cEventChar, bool bEventEnable, uint8_t cErrorChar,
                  bool bErrorEnable) override
    {
        const bool bEvent = ftdi_set_event_char(m_pFtdi, cEventChar, bEventEnable ? 1 : 0) == 0;
        const bool bError = ftdi_set_error_char(m_pFtdi, cErrorChar, bErrorEnable ? 1 : 0) == 0;
        return bEvent && bError;
    }

    bool SetLatencyTimer(uint8_t nTimerMs) override
    {
        return ftdi_set_latency_timer(m_pFtdi, nTimerMs) == 0;
    }

    bool SetBitMode(uint8_t nPinMask, uint8_t nMode) override
    {
        return ftdi_set_bitmode(m_pFtdi, nPinMask, nMode) == 0;
    }

private:
    ftdi_context* m_pFtdi;
    std::vector<unsigned char> m_chunk;
};

} // namespace

CLibftdiChip::CLibftdiChip(std::filesystem::path sysfsRoot) : m_sysfs(std::move(sysfsRoot)) {}

std::vector<FtdiChipChannelInfo> CLibftdiChip::ListChannels()
{
    std::vector<FtdiChipChannelInfo> channels;
    for (FtdiSysfsInterface& sysfs : m_sysfs.ListInterfaces(kFtdiVendorId)) {
        FtdiChipChannelInfo channel;
        channel.strKey = std::move(sysfs.strInterfaceName);
        channel.nBus = sysfs.nBus;
        channel.ports = std::move(sysfs.ports);
        channel.nInterface = sysfs.nInterface;
        channel.nInterfaces = sysfs.nInterfaces;
        channel.wVendorId = sysfs.wVendorId;
        channel.wProductId = sysfs.wProductId;
        channel.wBcdDevice = sysfs.wBcdDevice;
        channel.strSerial = std::move(sysfs.strSerial);
        channel.strProduct = std::move(sysfs.strProduct);
        channels.push_back(std::move(channel));
    }
    return channels;
}

bool CLibftdiChip::IsHeldElsewhere(const FtdiChipChannelInfo& channel)
{
    return m_sysfs.BoundDriver(channel.strKey) == "usbfs";
}

int32_t CLibftdiChip::SerialDeviceNumber(const FtdiChipChannelInfo& channel)
{
    return m_sysfs.TtyUsbNumber(channel.strKey);
}

EFtdiChipOpen CLibftdiChip::OpenChannel(const FtdiChipChannelInfo& channel,
                                        std::unique_ptr<IFtdiChipChannel>& pChannel)
{
    pChannel.reset();
    if (channel.nInterface > 3)
        return EFtdiChipOpen::kRefused;
    ftdi_context* pFtdi = ftdi_new();
    if (pFtdi == nullptr) // no USB access at all
        return EFtdiChipOpen::kGone;
    if (ftdi_set_interface(pFtdi, static_cast<ftdi_interface>(INTERFACE_A + channel.nInterface)) !=
        0) {
        ftdi_free(pFtdi);
        return EFtdiChipOpen::kRefused;
    }
    // Only this interface's kernel driver is unbound; the device's other channels keep theirs.
    pFtdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

    libusb_device** ppList = nullptr;
    const ssize_t nDevices = libusb_get_device_list(pFtdi->usb_ctx, &ppList);
    if (nDevices < 0) {
        ftdi_free(pFtdi);
        return EFtdiChipOpen::kGone;
    }
    EFtdiChipOpen result = EFtdiChipOpen::kGone;
    if (libusb_device* pDevice = FindUsbDevice(ppList, nDevices, channel)) {
        // The open takes its own reference on the device, so the list can go.
        result =
            ftdi_usb_open_dev(pFtdi, pDevice) == 0 ? EFtdiChipOpen::kOk : EFtdiChipOpen::kRefused;
    }
    libusb_free_device_list(ppList, 1);
    if (result == EFtdiChipOpen::kOk)
        pChannel = std::make_unique<CLibftdiChannel>(pFtdi);
    else
        ftdi_free(pFtdi);
    return result;
}
