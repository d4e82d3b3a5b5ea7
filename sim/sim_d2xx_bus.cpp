/*
 * Merges the displays' bridges and other FTDI devices into one device list, with one entry per
 * display channel or device, in the order AddDisplay and AddOther are called. Index calls go
 * through EntryAt, which skips display entries once unplugged. Handle calls tell another device by
 * its OtherState address, and a display channel by the handle-to-display map filled at open.
 * Display n's location ids and port numbers are its bridge's, moved by n steps. m_mutex guards
 * only the lists; forwarded channel calls run on the bridge after it is released.
 */
#include "sim/sim_d2xx_bus.h"

CSimD2xxBus::CSimD2xxBus(CSimDisplayBridge& display)
{
    AddDisplay(display);
}

void CSimD2xxBus::AddDisplay(CSimDisplayBridge& display)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken before the push, so the first display is 0 and its bridge's locations and ports go out
    // unchanged.
    const uint32_t nDisplay = static_cast<uint32_t>(m_bridges.size());
    m_bridges.push_back(&display);
    for (uint32_t nChannel = 0; nChannel < std::size(CSimDisplayBridge::kChannels); ++nChannel)
        m_entries.push_back(Entry{&display, nChannel, nDisplay, 0});
}

void CSimD2xxBus::AddOther(const SimOtherFtdiDevice& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A device held open elsewhere starts open, so both kinds of open refuse it. Each record sits
    // behind a unique_ptr, so its address, which is its handle, stays put as m_others grows.
    m_others.push_back(std::make_unique<OtherState>(OtherState{device, device.bOpenElsewhere}));
    m_entries.push_back(Entry{nullptr, 0, 0, m_others.size() - 1});
}

// A removed display leaves the list; other devices stay.
const CSimD2xxBus::Entry* CSimD2xxBus::EntryAt(uint32_t nIndex) const
{
    uint32_t n = 0;
    // With entries [channel A, channel B, other] while unplugged, index 0 is the other device and
    // index 1 finds nothing.
    for (const Entry& entry : m_entries) {
        if (entry.pBridge && m_bUnplugged)
            continue;
        if (n++ == nIndex)
            return &entry;
    }
    return nullptr;
}

CSimDisplayBridge* CSimD2xxBus::BridgeOf(D2xxHandle hFtdi, uint32_t* pnDisplay) const
{
    // Only handles that Open or OpenByLocation recorded are known; another device's handle is
    // never in the map.
    const auto it = m_openDisplayHandles.find(hFtdi);
    if (it == m_openDisplayHandles.end())
        return nullptr;
    if (pnDisplay)
        *pnDisplay = it->second;
    return m_bridges[it->second];
}

CSimD2xxBus::OtherState* CSimD2xxBus::OtherOf(D2xxHandle hFtdi)
{
    for (const std::unique_ptr<OtherState>& other : m_others)
        if (hFtdi == static_cast<void*>(other.get()))
            return other.get();
    return nullptr;
}

D2xxStatus CSimD2xxBus::ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags)
{
    // Without the count-form flag the library takes the first argument for something else
    // than a count; it refuses the call rather than guess.
    if (dwFlags != kD2xxListNumberOnly)
        return kD2xxInvalidParameter;
    // Not locked here: CreateDeviceInfoList takes m_mutex itself, and std::mutex is not recursive.
    return CreateDeviceInfoList(pnDevices);
}

D2xxStatus CSimD2xxBus::ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* pEntry = EntryAt(nIndex);
    if (!pEntry)
        return kD2xxDeviceNotFound;
    if (pEntry->pBridge)
        return pEntry->pBridge->ListDeviceSerial(pEntry->nChannel, pszSerial, dwFlags);
    // For another device the stored serial is copied whatever dwFlags holds.
    CopyD2xxField(pszSerial, kD2xxListSerialSize, m_others[pEntry->nOther]->device.serial);
    return kD2xxOk;
}

D2xxStatus CSimD2xxBus::Open(uint32_t nIndex, D2xxHandle* phFtdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* pEntry = EntryAt(nIndex);
    if (!pEntry)
        return kD2xxDeviceNotFound;
    if (!pEntry->pBridge) {
        OtherState& other = *m_others[pEntry->nOther];
        // A second open of the same device gets the same refusal as one held elsewhere.
        if (other.bOpen)
            return kD2xxDeviceNotOpened;
        other.bOpen = true;
        *phFtdi = &other;
        return kD2xxOk;
    }
    const D2xxStatus status = pEntry->pBridge->Open(pEntry->nChannel, phFtdi);
    // Recorded only on success, so later handle calls can find which display's shift applies.
    if (status == kD2xxOk)
        m_openDisplayHandles[*phFtdi] = pEntry->nDisplay;
    return status;
}

D2xxStatus CSimD2xxBus::CreateDeviceInfoList(uint32_t* pnDevices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t n = 0;
    // Counts by the same rule EntryAt skips by, so every index below the count finds an entry.
    for (const Entry& entry : m_entries)
        if (!entry.pBridge || !m_bUnplugged)
            ++n;
    *pnDevices = n;
    return kD2xxOk;
}

D2xxStatus CSimD2xxBus::GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                            uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                            char* pszDescription, D2xxHandle* phFtdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry* pEntry = EntryAt(nIndex);
    if (!pEntry)
        return kD2xxDeviceNotFound;
    if (pEntry->pBridge) {
        const D2xxStatus status =
            pEntry->pBridge->GetDeviceInfoDetail(pEntry->nChannel, pdwFlags, pdwType, pdwId,
                                                 pdwLocId, pszSerial, pszDescription, phFtdi);
        // A zero location, as an open channel reports, stays zero; otherwise display 1's location
        // moves up by 0x100.
        if (status == kD2xxOk && *pdwLocId != 0)
            *pdwLocId += pEntry->nDisplay * kLocationStep;
        return status;
    }
    const OtherState& other = *m_others[pEntry->nOther];
    // An open device tells nothing but that it is open, as the library reports it.
    *pdwFlags = other.bOpen ? kD2xxFlagOpened : 0;
    *pdwType = 5;
    *pdwId = other.bOpen ? 0 : other.device.dwId;
    *pdwLocId = other.bOpen ? 0 : other.device.dwLocId;
    CopyD2xxField(pszSerial, kD2xxDetailSerialSize, other.bOpen ? "" : other.device.serial);
    CopyD2xxField(pszDescription, kD2xxDetailDescriptionSize,
                  other.bOpen ? "" : other.device.description);
    *phFtdi = nullptr;
    return kD2xxOk;
}

D2xxStatus CSimD2xxBus::OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Other devices are matched first, by exact location, and stay reachable after unplugging.
    for (const std::unique_ptr<OtherState>& other : m_others) {
        if (other->device.dwLocId == dwLocId) {
            if (other->bOpen)
                return kD2xxDeviceNotOpened;
            other->bOpen = true;
            *phFtdi = other.get();
            return kD2xxOk;
        }
    }
    if (m_bUnplugged)
        return kD2xxDeviceNotFound;
    for (uint32_t nDisplay = 0; nDisplay < m_bridges.size(); ++nDisplay) {
        const uint32_t dwShift = nDisplay * kLocationStep;
        // Skipping locations below the shift keeps the subtraction from wrapping. For location L +
        // 0x100, display 0 is asked with L + 0x100 and display 1 with L; the first bridge that
        // opens wins, and any bridge failure, a flags error included, ends as kD2xxDeviceNotFound.
        if (dwLocId < dwShift)
            continue;
        D2xxHandle hFtdi = nullptr;
        if (m_bridges[nDisplay]->OpenByLocation(dwLocId - dwShift, dwFlags, &hFtdi) == kD2xxOk) {
            m_openDisplayHandles[hFtdi] = nDisplay;
            *phFtdi = hFtdi;
            return kD2xxOk;
        }
    }
    return kD2xxDeviceNotFound;
}

D2xxStatus CSimD2xxBus::GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another device's handle is answered from its record, unplugged or not.
    if (OtherState* pOther = OtherOf(hFtdi)) {
        *plComPort = pOther->device.nComPort;
        return kD2xxOk;
    }
    uint32_t nDisplay = 0;
    CSimDisplayBridge* pBridge = BridgeOf(hFtdi, &nDisplay);
    if (!pBridge)
        return kD2xxInvalidHandle;
    const D2xxStatus status = pBridge->GetComPortNumber(hFtdi, plComPort);
    // A negative port is passed through unshifted; display 1 adds one.
    if (status == kD2xxOk && *plComPort >= 0)
        *plComPort += static_cast<int32_t>(nDisplay) * kComPortStep;
    return status;
}

D2xxStatus CSimD2xxBus::Close(D2xxHandle hFtdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (OtherState* pOther = OtherOf(hFtdi)) {
        pOther->bOpen = false;
        return kD2xxOk;
    }
    CSimDisplayBridge* pBridge = BridgeOf(hFtdi);
    if (!pBridge)
        return kD2xxInvalidHandle;
    // Dropped from the map before the bridge closes, so the handle stops routing here whatever the
    // bridge answers. Close is not gated on unplugging, so handles can still be released after
    // Unplug.
    m_openDisplayHandles.erase(hFtdi);
    return pBridge->Close(hFtdi);
}

// The channel roles go to the bridge that opened the handle; a removed display answers as the
// library does for a device that has gone.
#define VQD_FORWARD_TO_BRIDGE(call)                                                                \
    CSimDisplayBridge* pBridge = nullptr;                                                          \
    {                                                                                              \
        std::lock_guard<std::mutex> lock(m_mutex);                                                 \
        pBridge = BridgeOf(hFtdi);                                                                 \
    }                                                                                              \
    if (!pBridge)                                                                                  \
        return kD2xxInvalidHandle;                                                                 \
    if (m_bUnplugged)                                                                              \
        return kD2xxIoError;                                                                       \
    return pBridge->call

// The forwarding looks up the bridge under m_mutex and calls it after releasing the lock, so a
// slow bridge call such as a Write with real delay does not hold up listing. An unknown handle
// gets kD2xxInvalidHandle even after unplugging; a known one then gets kD2xxIoError.
D2xxStatus CSimD2xxBus::ResetDevice(D2xxHandle hFtdi)
{
    VQD_FORWARD_TO_BRIDGE(ResetDevice(hFtdi));
}

D2xxStatus CSimD2xxBus::GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes)
{
    VQD_FORWARD_TO_BRIDGE(GetQueueStatus(hFtdi, pnRxBytes));
}

// The count is zeroed first so that the early returns of the forwarding leave it 0.
D2xxStatus CSimD2xxBus::Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead)
{
    *pnRead = 0;
    VQD_FORWARD_TO_BRIDGE(Read(hFtdi, pBuffer, nToRead, pnRead));
}

// As in Read, the written count starts at 0 for the early returns.
D2xxStatus CSimD2xxBus::Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                              uint32_t* pnWritten)
{
    *pnWritten = 0;
    VQD_FORWARD_TO_BRIDGE(Write(hFtdi, pBuffer, nToWrite, pnWritten));
}

D2xxStatus CSimD2xxBus::SetUSBParameters(D2xxHandle hFtdi, uint32_t nIn, uint32_t nOut)
{
    VQD_FORWARD_TO_BRIDGE(SetUSBParameters(hFtdi, nIn, nOut));
}

D2xxStatus CSimD2xxBus::SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                 uint8_t cErrorChar, uint8_t bErrorEnable)
{
    VQD_FORWARD_TO_BRIDGE(SetChars(hFtdi, cEventChar, bEventEnable, cErrorChar, bErrorEnable));
}

D2xxStatus CSimD2xxBus::SetTimeouts(D2xxHandle hFtdi, uint32_t nReadMs, uint32_t nWriteMs)
{
    VQD_FORWARD_TO_BRIDGE(SetTimeouts(hFtdi, nReadMs, nWriteMs));
}

D2xxStatus CSimD2xxBus::SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs)
{
    VQD_FORWARD_TO_BRIDGE(SetLatencyTimer(hFtdi, nTimerMs));
}

D2xxStatus CSimD2xxBus::SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode)
{
    VQD_FORWARD_TO_BRIDGE(SetBitMode(hFtdi, nPinMask, nMode));
}

#undef VQD_FORWARD_TO_BRIDGE
