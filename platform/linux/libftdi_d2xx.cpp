/*
 * Serves a D2XX-style API over the chip layer. The listing m_list is built from the chip layer's
 * channels: FTDI vendor only, serial and description lettered per interface, and a location id for
 * each. A handle is the address of a CChannel kept by shared_ptr in m_channels. m_mutex guards the
 * list, m_bListBuilt and m_channels, and each channel's own mutex serializes the calls on it. Open
 * by index claims the chip at once; open by location leaves the claim to the first call that needs
 * the chip. Close drops the handle, and the last shared_ptr frees the channel.
 */
#include "platform/linux/libftdi_d2xx.h"

#include <climits>
#include <cstring>

namespace {

// What D2XX tells of a chip by its release number (bcdDevice): its device type, 3 standing for
// unknown, and whether it is a high-speed (USB 2.0 480 Mbit/s) chip.
struct D2xxChipKind {
    uint32_t dwType = 3;
    bool bHighSpeed = false;
};

// Only the high byte of bcdDevice is matched: 0x0601 masks to 0x0600 and gives type 5, not high
// speed. An unlisted release gives the default kind.
D2xxChipKind D2xxChipKindOf(uint16_t wBcdDevice)
{
    static const struct {
        uint16_t wRelease;
        D2xxChipKind kind;
    } kKinds[] = {{0x0200, {1 /* AM */, false}},      {0x0400, {0 /* BM */, false}},
                  {0x0500, {4 /* FT2232C */, false}}, {0x0600, {5 /* FT232R */, false}},
                  {0x0700, {6 /* FT2232H */, true}},  {0x0800, {7 /* FT4232H */, true}},
                  {0x0900, {8 /* FT232H */, true}},   {0x1000, {9 /* X series */, false}}};
    for (const auto& entry : kKinds)
        if (entry.wRelease == (wBcdDevice & 0xFF00))
            return entry.kind;
    return {};
}

} // namespace

// One channel held open: its place on the bus, and once claimed the chip layer's channel,
// with the bytes read from the chip that the caller has not taken yet.
class CLibftdiD2xx::CChannel {
public:
    // The receive queue waits on the shared clock and falls back to the D2XX wait limit when no
    // read time-out is set.
    CChannel(ListedChannel listed, IClock& clock)
        : m_listed(std::move(listed)), m_rx(kD2xxReadWaitLimitMs, clock)
    {}

    const ListedChannel& Listed() const { return m_listed; }
    std::mutex& Mutex() { return m_mutex; }

    // Claims the channel through the chip layer unless that is done.
    D2xxStatus Claim(IFtdiChip& chip)
    {
        // A claimed channel keeps its chip channel, so each call after the first returns at once.
        if (m_pChip)
            return kD2xxOk;
        switch (chip.OpenChannel(m_listed.chip, m_pChip)) {
        case EFtdiChipOpen::kOk:
            // A success that hands back no channel is still reported as not opened. A value
            // outside the three cases also ends there.
            return m_pChip ? kD2xxOk : kD2xxDeviceNotOpened;
        case EFtdiChipOpen::kGone:
            return kD2xxDeviceNotFound;
        case EFtdiChipOpen::kRefused:
            break;
        }
        return kD2xxDeviceNotOpened;
    }

    // Valid only after Claim succeeded; OnClaimedChannel makes sure of that before any use.
    IFtdiChipChannel& Chip() { return *m_pChip; }

    // The puller captures this and is used only within a call that holds a reference to the
    // channel and its lock.
    CFtdiReceiveQueue::PullFn Puller()
    {
        return [this](std::vector<uint8_t>& rx, uint32_t nWaitMs) {
            return m_pChip->Read(rx, nWaitMs);
        };
    }

    CFtdiReceiveQueue& Received() { return m_rx; }

    uint32_t m_nReadTimeoutMs = 0;  // 0: wait up to kD2xxReadWaitLimitMs, then fail
    uint32_t m_nWriteTimeoutMs = 0; // 0: kDefaultWriteTimeoutMs

private:
    const ListedChannel m_listed;
    // Held for the whole of each call on the channel, so a read, write and reset on one handle
    // never overlap.
    std::mutex m_mutex;
    // Null until Claim succeeds.
    std::unique_ptr<IFtdiChipChannel> m_pChip;
    CFtdiReceiveQueue m_rx;
};

// This chip layer is made here and owned; m_chip refers to it.
CLibftdiD2xx::CLibftdiD2xx(std::filesystem::path sysfsRoot)
    : m_pOwnChip(std::make_unique<CLibftdiChip>(std::move(sysfsRoot))), m_chip(*m_pOwnChip),
      m_clock(CSystemClock::Instance())
{}

// The chip layer and clock are borrowed and must outlive this object.
CLibftdiD2xx::CLibftdiD2xx(IFtdiChip& chip, IClock& clock) : m_chip(chip), m_clock(clock) {}

CLibftdiD2xx::~CLibftdiD2xx() = default;

std::vector<CLibftdiD2xx::ListedChannel> CLibftdiD2xx::ListChannels()
{
    std::vector<ListedChannel> list;
    for (FtdiChipChannelInfo& chip : m_chip.ListChannels()) {
        if (chip.wVendorId != kFtdiVendorId)
            continue;
        ListedChannel listed;
        listed.strSerial = chip.strSerial;
        listed.strDescription = chip.strProduct;
        // Example: serial "S", product "P", interface 1 of a two-interface device give "SB" and "P
        // B". A single-interface device keeps its plain texts; letters stop after 'Z'.
        if (chip.nInterfaces > 1 && chip.nInterface < 26) {
            const char chLetter = static_cast<char>('A' + chip.nInterface);
            listed.strSerial += chLetter;
            listed.strDescription += ' ';
            listed.strDescription += chLetter;
        }
        listed.dwLocationId = FtdiLocationId(chip.nBus, chip.ports, chip.nInterface);
        listed.chip = std::move(chip);
        list.push_back(std::move(listed));
    }
    return list;
}

void CLibftdiD2xx::RebuildListLocked()
{
    // The caller holds m_mutex. The list is replaced whole, so indices from an earlier listing may
    // now point at other channels.
    m_list = ListChannels();
    m_bListBuilt = true;
}

// A linear scan by location id; the caller holds m_mutex, and the pointer stays valid only while
// the channel is in m_channels.
CLibftdiD2xx::CChannel* CLibftdiD2xx::OpenChannelAtLocked(uint32_t dwLocId) const
{
    for (const auto& [hFtdi, pChannel] : m_channels) {
        if (pChannel->Listed().dwLocationId == dwLocId)
            return pChannel.get();
    }
    return nullptr;
}

// Returns a shared copy, so the channel outlives a Close on another thread for as long as the
// caller holds it.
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
    // Both the count flag and a non-null output are required. Each call lists the channels afresh.
    if (pnDevices == nullptr || (dwFlags & kD2xxListNumberOnly) == 0)
        return kD2xxInvalidParameter;
    std::lock_guard<std::mutex> lock(m_mutex);
    RebuildListLocked();
    *pnDevices = static_cast<uint32_t>(m_list.size());
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags)
{
    // Index mode and one of the two text kinds are required; when both kinds are set, the serial
    // wins.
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
        // Only a copy is taken under the lock. OpenListed locks m_mutex itself, and std::mutex
        // cannot be locked twice by one thread.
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
    // The check and the insert run under one lock, so two opens of the same location cannot both
    // succeed.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A channel opens once; one that another program holds is not taken.
    if (OpenChannelAtLocked(listed.dwLocationId) != nullptr || m_chip.IsHeldElsewhere(listed.chip))
        return kD2xxDeviceNotOpened;
    auto pChannel = std::make_shared<CChannel>(listed, m_clock);
    if (bClaimNow) {
        std::lock_guard<std::mutex> channelLock(pChannel->Mutex());
        // On a failed claim the new channel is dropped with no handle made.
        const D2xxStatus status = pChannel->Claim(m_chip);
        if (status != kD2xxOk)
            return status;
    }
    // The handle is the channel's own address, which stays fixed while the map owns it.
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
    // Like the count, this always relists, so indices follow the latest listing.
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
    const FtdiChipChannelInfo& chip = listed.chip;

    CChannel* pOpen = OpenChannelAtLocked(listed.dwLocationId);
    // Whether another program holds it is looked at now, not when the list was made.
    const bool bOpen = pOpen != nullptr || m_chip.IsHeldElsewhere(chip);
    const D2xxChipKind kind = D2xxChipKindOf(chip.wBcdDevice);
    if (pdwFlags != nullptr)
        *pdwFlags = (bOpen ? kD2xxFlagOpened : 0) | (kind.bHighSpeed ? kD2xxFlagHighSpeed : 0);
    if (pdwType != nullptr)
        *pdwType = kind.dwType;
    if (pdwId != nullptr)
        *pdwId = (static_cast<uint32_t>(chip.wVendorId) << 16) | chip.wProductId;
    if (pdwLocId != nullptr)
        *pdwLocId = listed.dwLocationId;
    CopyD2xxField(pszSerial, kD2xxDetailSerialSize, listed.strSerial);
    CopyD2xxField(pszDescription, kD2xxDetailDescriptionSize, listed.strDescription);
    // A handle comes back only for a channel open in this object; otherwise null.
    if (phFtdi != nullptr)
        *phFtdi = pOpen;
    return kD2xxOk;
}

D2xxStatus CLibftdiD2xx::OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi)
{
    if (phFtdi == nullptr || (dwFlags & kD2xxOpenByLocation) == 0)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    // Looked up afresh, so the channel must still be there, and without touching the list
    // that an enumeration may be walking.
    for (const ListedChannel& listed : ListChannels()) {
        if (listed.dwLocationId == dwLocId)
            return OpenListed(listed, false, phFtdi);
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
    // Needs no claim: the ttyUSB number comes from sysfs. Offset by kTtyUsbComPortOffset, or -1
    // without one.
    const int32_t k = m_chip.SerialDeviceNumber(pChannel->Listed().chip);
    *plComPort = k >= 0 ? k + kTtyUsbComPortOffset : -1;
    return kD2xxOk;
}

template <typename Fn>
D2xxStatus CLibftdiD2xx::OnClaimedChannel(D2xxHandle hFtdi, bool bArgumentsValid, Fn&& fn)
{
    // A bad handle is reported before bad arguments. The claim and fn run under the channel's
    // lock, and the shared pointer keeps the channel alive through a concurrent Close.
    const auto pChannel = Find(hFtdi);
    if (!pChannel)
        return kD2xxInvalidHandle;
    if (!bArgumentsValid)
        return kD2xxInvalidParameter;
    std::lock_guard<std::mutex> lock(pChannel->Mutex());
    if (const D2xxStatus status = pChannel->Claim(m_chip); status != kD2xxOk)
        return status;
    return fn(*pChannel);
}

D2xxStatus CLibftdiD2xx::ResetDevice(D2xxHandle hFtdi)
{
    return OnClaimedChannel(hFtdi, true, [](CChannel& channel) {
        // Queued bytes are dropped, even when the reset fails, so nothing from before the reset is
        // handed out after it.
        channel.Received().Clear();
        return channel.Chip().Reset() ? kD2xxOk : kD2xxIoError;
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
    // *pnRead is zeroed first, so every failure after it reports no bytes. A zero-byte read only
    // checks the handle and leaves the chip unclaimed.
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
    // The chip layer returns an int, so larger writes are refused. A short write is reported as
    // success with its count.
    const bool bValid =
        pnWritten != nullptr && (pBuffer != nullptr || nToWrite == 0) && nToWrite <= INT_MAX;
    if (bValid)
        *pnWritten = 0;
    if (bValid && nToWrite == 0)
        return Find(hFtdi) ? kD2xxOk : kD2xxInvalidHandle;
    return OnClaimedChannel(hFtdi, bValid, [&](CChannel& channel) {
        const uint32_t nTimeoutMs =
            channel.m_nWriteTimeoutMs != 0 ? channel.m_nWriteTimeoutMs : kDefaultWriteTimeoutMs;
        const int n =
            channel.Chip().Write(static_cast<const uint8_t*>(pBuffer), nToWrite, nTimeoutMs);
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
        // D2XX takes the in size in whole packets of 64 bytes and ignores an out size it
        // cannot use; the chip layer writes in chunks of the out size, which may be any size
        // from one packet.
        const bool bOutUsable = nOutTransferSize >= 64 && nOutTransferSize <= 65536;
        // An in size of 100 becomes 64, and 65536 stays. An out size of 32 turns into 0, which
        // asks the chip layer to leave it alone, as CLibftdiChannel skips a 0.
        return channel.Chip().SetTransferSizes(nInTransferSize & ~63u,
                                               bOutUsable ? nOutTransferSize : 0)
                   ? kD2xxOk
                   : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                  uint8_t cErrorChar, uint8_t bErrorEnable)
{
    return OnClaimedChannel(hFtdi, true, [&](CChannel& channel) {
        return channel.Chip().SetChars(cEventChar, bEventEnable != 0, cErrorChar, bErrorEnable != 0)
                   ? kD2xxOk
                   : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                                     uint32_t nWriteTimeoutMs)
{
    // Needs no claim. Only the values are stored; the next read or write uses them.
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
    // A latency of 0 is refused as an invalid parameter.
    return OnClaimedChannel(hFtdi, nTimerMs != 0, [nTimerMs](CChannel& channel) {
        return channel.Chip().SetLatencyTimer(nTimerMs) ? kD2xxOk : kD2xxIoError;
    });
}

D2xxStatus CLibftdiD2xx::SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode)
{
    // Mask and mode go to the chip layer unchecked.
    return OnClaimedChannel(hFtdi, true, [nPinMask, nMode](CChannel& channel) {
        return channel.Chip().SetBitMode(nPinMask, nMode) ? kD2xxOk : kD2xxIoError;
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
        // Once erased, the handle is unknown, so later calls with it get kD2xxInvalidHandle.
        pChannel = std::move(it->second);
        m_channels.erase(it);
    }
    // The channel is released here, outside the list's lock, unless a call on another thread
    // still uses it; then that call releases it when it returns.
    return kD2xxOk;
}
