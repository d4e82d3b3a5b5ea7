#include "platform/linux/libftdi_d2xx.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ftdi.h>
#include <libusb.h>

namespace {

// Bytes asked from the chip in one go; what the chip sends beyond it stays in libftdi's own
// buffer for the next call.
constexpr size_t kReadChunk = 65536;

// D2XX device types by the chip's release number (bcdDevice); 3 stands for unknown.
uint32_t D2xxTypeOf(uint16_t wBcdDevice)
{
    static const struct {
        uint16_t wRelease;
        uint32_t dwType;
    } kTypes[] = {{0x0200, 1 /* AM */},     {0x0400, 0 /* BM */},      {0x0500, 4 /* FT2232C */},
                  {0x0600, 5 /* FT232R */}, {0x0700, 6 /* FT2232H */}, {0x0800, 7 /* FT4232H */},
                  {0x0900, 8 /* FT232H */}, {0x1000, 9 /* X series */}};
    for (const auto& entry : kTypes)
        if (entry.wRelease == (wBcdDevice & 0xFF00))
            return entry.dwType;
    return 3;
}

// The libusb device at a bus and port path in a device list, or null. The ids must match too,
// so that a device plugged into the port since the listing is not taken for the listed one.
libusb_device* FindUsbDevice(libusb_device** ppList, ssize_t nDevices, uint16_t wVendorId,
                             uint16_t wProductId, uint32_t nBus, const std::vector<uint8_t>& ports)
{
    for (ssize_t i = 0; i < nDevices; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(ppList[i], &descriptor) != LIBUSB_SUCCESS ||
            descriptor.idVendor != wVendorId || descriptor.idProduct != wProductId)
            continue;
        uint8_t path[8] = {};
        const int nPorts = libusb_get_port_numbers(ppList[i], path, sizeof(path));
        if (libusb_get_bus_number(ppList[i]) == nBus && nPorts >= 0 &&
            static_cast<size_t>(nPorts) == ports.size() &&
            std::equal(ports.begin(), ports.end(), path))
            return ppList[i];
    }
    return nullptr;
}

} // namespace

// One channel held open: its place on the bus, and once claimed its libftdi context, with the
// bytes read from the chip that the caller has not taken yet.
class CLibftdiD2xx::CChannel {
public:
    explicit CChannel(FtdiSysfsInterface sysfs) : m_sysfs(std::move(sysfs)) {}
    ~CChannel()
    {
        // Closing gives the interface back to the kernel's serial driver.
        if (m_bUsbOpen)
            ftdi_usb_close(m_pFtdi);
        if (m_pFtdi != nullptr)
            ftdi_free(m_pFtdi);
    }
    CChannel(const CChannel&) = delete;
    CChannel& operator=(const CChannel&) = delete;

    const FtdiSysfsInterface& Sysfs() const { return m_sysfs; }
    std::mutex& Mutex() { return m_mutex; }

    // Claims the interface through libftdi unless that is done. Only this interface's kernel
    // driver is unbound; the device's other channels keep theirs.
    D2xxStatus Claim()
    {
        if (m_bUsbOpen)
            return kD2xxOk;
        if (m_sysfs.nInterface > 3)
            return kD2xxDeviceNotOpened;
        if (m_pFtdi == nullptr) {
            m_pFtdi = ftdi_new();
            if (m_pFtdi == nullptr) // no USB access at all
                return kD2xxDeviceNotFound;
        }
        if (ftdi_set_interface(m_pFtdi,
                               static_cast<ftdi_interface>(INTERFACE_A + m_sysfs.nInterface)) != 0)
            return kD2xxDeviceNotOpened;
        m_pFtdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

        libusb_device** ppList = nullptr;
        const ssize_t nDevices = libusb_get_device_list(m_pFtdi->usb_ctx, &ppList);
        if (nDevices < 0)
            return kD2xxDeviceNotFound;
        libusb_device* pDevice = FindUsbDevice(ppList, nDevices, m_sysfs.wVendorId,
                                               m_sysfs.wProductId, m_sysfs.nBus, m_sysfs.ports);
        D2xxStatus status = kD2xxDeviceNotFound;
        if (pDevice != nullptr) {
            // The open takes its own reference on the device, so the list can go.
            if (ftdi_usb_open_dev(m_pFtdi, pDevice) == 0) {
                m_bUsbOpen = true;
                status = kD2xxOk;
            } else {
                status = kD2xxDeviceNotOpened;
            }
        }
        libusb_free_device_list(ppList, 1);
        return status;
    }

    ftdi_context* Ftdi() { return m_pFtdi; }

    // One bulk read from the chip, as the receive queue asks for it.
    int Pull(std::vector<uint8_t>& rx, uint32_t nWaitMs)
    {
        m_chunk.resize(kReadChunk);
        m_pFtdi->usb_read_timeout = static_cast<int>(nWaitMs);
        const int n = ftdi_read_data(m_pFtdi, m_chunk.data(), static_cast<int>(m_chunk.size()));
        if (n == LIBUSB_ERROR_TIMEOUT)
            return 0;
        if (n < 0)
            return -1;
        rx.insert(rx.end(), m_chunk.begin(), m_chunk.begin() + n);
        return n;
    }
    CFtdiReceiveQueue::PullFn Puller()
    {
        return [this](std::vector<uint8_t>& rx, uint32_t nWaitMs) { return Pull(rx, nWaitMs); };
    }

    CFtdiReceiveQueue& Received() { return m_rx; }

    uint32_t m_nReadTimeoutMs = 0;  // 0: wait up to kD2xxReadWaitLimitMs, then fail
    uint32_t m_nWriteTimeoutMs = 0; // 0: kDefaultWriteTimeoutMs

private:
    const FtdiSysfsInterface m_sysfs;
    std::mutex m_mutex;
    ftdi_context* m_pFtdi = nullptr;
    bool m_bUsbOpen = false;
    CFtdiReceiveQueue m_rx;
    std::vector<unsigned char> m_chunk;
};

CLibftdiD2xx::CLibftdiD2xx(std::filesystem::path sysfsRoot) : m_sysfs(std::move(sysfsRoot)) {}

CLibftdiD2xx::~CLibftdiD2xx() = default;

void CLibftdiD2xx::RebuildListLocked()
{
    m_list.clear();
    for (FtdiSysfsInterface& sysfs : m_sysfs.ListInterfaces(kFtdiVendorId)) {
        ListedChannel listed;
        listed.strSerial = sysfs.strSerial;
        listed.strDescription = sysfs.strProduct;
        if (sysfs.nInterfaces > 1 && sysfs.nInterface < 26) {
            const char chLetter = static_cast<char>('A' + sysfs.nInterface);
            listed.strSerial += chLetter;
            listed.strDescription += ' ';
            listed.strDescription += chLetter;
        }
        listed.sysfs = std::move(sysfs);
        m_list.push_back(std::move(listed));
    }
    m_bListBuilt = true;
}

CLibftdiD2xx::CChannel* CLibftdiD2xx::OpenChannelAtLocked(uint32_t dwLocId) const
{
    for (const auto& [hFtdi, pChannel] : m_channels) {
        if (pChannel->Sysfs().dwLocationId == dwLocId)
            return pChannel.get();
    }
    return nullptr;
}

std::shared_ptr<CLibftdiD2xx::CChannel> CLibftdiD2xx::Find(D2xxHandle hFtdi) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_channels.find(hFtdi);
    return it != m_channels.end() ? it->second : nullptr;
}

size_t CLibftdiD2xx::OpenHandleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channels.size();
}

D2xxStatus CLibftdiD2xx::ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags)
{
    if (pnDevices == nullptr || (dwFlags & kD2xxListNumberOnly) == 0)
        return kD2xxInvalidParameter;
    std::lock_guard<std::mutex> lock(m_mutex);
    RebuildListLocked();
    *pnDevices = static_cast<uint32_t>(m_list.size());
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags)
{
    if (pszSerial == nullptr || (dwFlags & kD2xxListByIndex) == 0 ||
        (dwFlags & (kD2xxOpenBySerialNumber | kD2xxOpenByDescription)) == 0)
        return kD2xxInvalidParameter;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bListBuilt)
        RebuildListLocked();
    if (nIndex >= m_list.size())
        return kD2xxDeviceNotFound;
    const ListedChannel& listed = m_list[nIndex];
    CopyD2xxField(pszSerial, kD2xxListSerialSize,
                  (dwFlags & kD2xxOpenBySerialNumber) ? listed.strSerial : listed.strDescription);
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::Open(uint32_t nIndex, D2xxHandle* phFtdi)
{
    if (phFtdi == nullptr)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    ListedChannel listed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bListBuilt)
            RebuildListLocked();
        if (nIndex >= m_list.size())
            return kD2xxDeviceNotFound;
        listed = m_list[nIndex];
    }
    return OpenListed(listed, true, phFtdi);
}

D2xxStatus CLibftdiD2xx::OpenListed(const ListedChannel& listed, bool bClaimNow, D2xxHandle* phFtdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A channel opens once; one that another program holds through libusb is not taken.
    if (OpenChannelAtLocked(listed.sysfs.dwLocationId) != nullptr ||
        m_sysfs.BoundDriver(listed.sysfs.strInterfaceName) == "usbfs")
        return kD2xxDeviceNotOpened;
    auto pChannel = std::make_shared<CChannel>(listed.sysfs);
    if (bClaimNow) {
        std::lock_guard<std::mutex> channelLock(pChannel->Mutex());
        const D2xxStatus status = pChannel->Claim();
        if (status != kD2xxOk)
            return status;
    }
    const D2xxHandle hFtdi = pChannel.get();
    m_channels.emplace(hFtdi, std::move(pChannel));
    *phFtdi = hFtdi;
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::CreateDeviceInfoList(uint32_t* pnDevices)
{
    if (pnDevices == nullptr)
        return kD2xxInvalidParameter;
    std::lock_guard<std::mutex> lock(m_mutex);
    RebuildListLocked();
    *pnDevices = static_cast<uint32_t>(m_list.size());
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                             uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                             char* pszDescription, D2xxHandle* phFtdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bListBuilt)
        RebuildListLocked();
    if (nIndex >= m_list.size())
        return kD2xxDeviceNotFound;
    const ListedChannel& listed = m_list[nIndex];
    const FtdiSysfsInterface& sysfs = listed.sysfs;

    CChannel* pOpen = OpenChannelAtLocked(sysfs.dwLocationId);
    // The driver is looked at now, not when the list was made: the channel that the device
    // object has just opened must show up as open.
    const bool bOpen = pOpen != nullptr || m_sysfs.BoundDriver(sysfs.strInterfaceName) == "usbfs";
    if (pdwFlags != nullptr)
        *pdwFlags = bOpen ? kD2xxFlagOpened : 0;
    if (pdwType != nullptr)
        *pdwType = D2xxTypeOf(sysfs.wBcdDevice);
    if (pdwId != nullptr)
        *pdwId = (static_cast<uint32_t>(sysfs.wVendorId) << 16) | sysfs.wProductId;
    if (pdwLocId != nullptr)
        *pdwLocId = sysfs.dwLocationId;
    CopyD2xxField(pszSerial, kD2xxDetailSerialSize, listed.strSerial);
    CopyD2xxField(pszDescription, kD2xxDetailDescriptionSize, listed.strDescription);
    if (phFtdi != nullptr)
        *phFtdi = pOpen;
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi)
{
    if (phFtdi == nullptr || (dwFlags & kD2xxOpenByLocation) == 0)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    // Looked up afresh: the channel must still be there.
    for (FtdiSysfsInterface& sysfs : m_sysfs.ListInterfaces(kFtdiVendorId)) {
        if (sysfs.dwLocationId == dwLocId) {
            ListedChannel listed;
            listed.sysfs = std::move(sysfs);
            return OpenListed(listed, false, phFtdi);
        }
    }
    return kD2xxDeviceNotFound;
}

D2xxStatus CLibftdiD2xx::GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort)
{
    const auto pChannel = Find(hFtdi);
    if (!pChannel)
        return kD2xxInvalidHandle;
    if (plComPort == nullptr)
        return kD2xxInvalidParameter;
    const int32_t k = m_sysfs.TtyUsbNumber(pChannel->Sysfs().strInterfaceName);
    *plComPort = k >= 0 ? k + kTtyUsbComPortOffset : -1;
    return kD2xxOk;
}

template <typename Fn>
D2xxStatus CLibftdiD2xx::OnClaimedChannel(D2xxHandle hFtdi, bool bArgumentsValid, Fn&& fn)
{
    const auto pChannel = Find(hFtdi);
    if (!pChannel)
        return kD2xxInvalidHandle;
    if (!bArgumentsValid)
        return kD2xxInvalidParameter;
    std::lock_guard<std::mutex> lock(pChannel->Mutex());
    if (const D2xxStatus status = pChannel->Claim(); status != kD2xxOk)
        return status;
    return fn(*pChannel);
}

D2xxStatus CLibftdiD2xx::ResetDevice(D2xxHandle hFtdi)
{
    return OnClaimedChannel(hFtdi, true, [](CChannel& channel) {
        channel.Received().Clear();
        return ftdi_usb_reset(channel.Ftdi()) == 0 ? kD2xxOk : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes)
{
    return OnClaimedChannel(hFtdi, pnRxBytes != nullptr, [pnRxBytes](CChannel& channel) {
        // What the chip has sent so far reaches the host at its next latency tick; one read
        // fetches it.
        if (channel.Received().Fill(channel.Puller()) != kD2xxOk)
            return kD2xxIoError;
        *pnRxBytes = static_cast<uint32_t>(channel.Received().Size());
        return kD2xxOk;
    });
}

D2xxStatus CLibftdiD2xx::Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead)
{
    const bool bValid = pnRead != nullptr && (pBuffer != nullptr || nToRead == 0);
    if (bValid)
        *pnRead = 0;
    if (bValid && nToRead == 0)
        return Find(hFtdi) ? kD2xxOk : kD2xxInvalidHandle;
    return OnClaimedChannel(hFtdi, bValid, [&](CChannel& channel) {
        return channel.Received().Read(channel.Puller(), channel.m_nReadTimeoutMs,
                                       static_cast<uint8_t*>(pBuffer), nToRead, pnRead);
    });
}

D2xxStatus CLibftdiD2xx::Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                               uint32_t* pnWritten)
{
    const bool bValid =
        pnWritten != nullptr && (pBuffer != nullptr || nToWrite == 0) && nToWrite <= INT_MAX;
    if (bValid)
        *pnWritten = 0;
    if (bValid && nToWrite == 0)
        return Find(hFtdi) ? kD2xxOk : kD2xxInvalidHandle;
    return OnClaimedChannel(hFtdi, bValid, [&](CChannel& channel) {
        const uint32_t nTimeoutMs =
            channel.m_nWriteTimeoutMs != 0 ? channel.m_nWriteTimeoutMs : kDefaultWriteTimeoutMs;
        channel.Ftdi()->usb_write_timeout =
            static_cast<int>(std::min<uint32_t>(nTimeoutMs, INT_MAX));
        const int n = ftdi_write_data(channel.Ftdi(), static_cast<const unsigned char*>(pBuffer),
                                      static_cast<int>(nToWrite));
        if (n < 0)
            return kD2xxIoError;
        *pnWritten = static_cast<uint32_t>(n);
        return kD2xxOk;
    });
}

D2xxStatus CLibftdiD2xx::SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                          uint32_t nOutTransferSize)
{
    const bool bValid = nInTransferSize >= 64 && nInTransferSize <= 65536;
    return OnClaimedChannel(hFtdi, bValid, [&](CChannel& channel) {
        // D2XX takes the in size in whole packets of 64 bytes and ignores the out size; libftdi
        // writes in chunks of the out size, which may be any size from one packet.
        if (ftdi_read_data_set_chunksize(channel.Ftdi(), nInTransferSize & ~63u) != 0)
            return kD2xxIoError;
        if (nOutTransferSize >= 64 && nOutTransferSize <= 65536 &&
            ftdi_write_data_set_chunksize(channel.Ftdi(), nOutTransferSize) != 0)
            return kD2xxIoError;
        return kD2xxOk;
    });
}

D2xxStatus CLibftdiD2xx::SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                  uint8_t cErrorChar, uint8_t bErrorEnable)
{
    return OnClaimedChannel(hFtdi, true, [&](CChannel& channel) {
        const bool bEvent =
            ftdi_set_event_char(channel.Ftdi(), cEventChar, bEventEnable ? 1 : 0) == 0;
        const bool bError =
            ftdi_set_error_char(channel.Ftdi(), cErrorChar, bErrorEnable ? 1 : 0) == 0;
        return bEvent && bError ? kD2xxOk : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                                     uint32_t nWriteTimeoutMs)
{
    const auto pChannel = Find(hFtdi);
    if (!pChannel)
        return kD2xxInvalidHandle;
    // The time-outs are this layer's: every read and write applies them to its transfers.
    std::lock_guard<std::mutex> lock(pChannel->Mutex());
    pChannel->m_nReadTimeoutMs = nReadTimeoutMs;
    pChannel->m_nWriteTimeoutMs = nWriteTimeoutMs;
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs)
{
    return OnClaimedChannel(hFtdi, nTimerMs != 0, [nTimerMs](CChannel& channel) {
        return ftdi_set_latency_timer(channel.Ftdi(), nTimerMs) == 0 ? kD2xxOk : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode)
{
    return OnClaimedChannel(hFtdi, true, [nPinMask, nMode](CChannel& channel) {
        return ftdi_set_bitmode(channel.Ftdi(), nPinMask, nMode) == 0 ? kD2xxOk : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::Close(D2xxHandle hFtdi)
{
    std::shared_ptr<CChannel> pChannel;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_channels.find(hFtdi);
        if (it == m_channels.end())
            return kD2xxInvalidHandle;
        pChannel = std::move(it->second);
        m_channels.erase(it);
    }
    // The channel is released here, outside the list's lock, unless a call on another thread
    // still uses it; then that call releases it when it returns.
    return kD2xxOk;
}
