/*
 * Presents one board's two FTDI channels the way the D2XX library does. Every call first goes
 * through BeginCall, where the call-fault model decides whether the device is present this time. A
 * handle is the address of a ChannelSlot in m_channels and is valid only while that slot is open.
 * Handle calls look the slot up, then forward to the board's channel. Listing answers come from
 * kChannels, the fixed table of serials, locations and ports.
 */
#include "sim/sim_display_bridge.h"

#include <cstring>
#include <thread>

CSimDisplayBridge::CSimDisplayBridge(CVirtualClock& clock, const SimBridgeOptions& options)
    : m_clock(clock), m_options(options),
      m_board(clock, options), m_channels{{{m_board.Channel(0), false},
                                           {m_board.Channel(1), false}}},
      m_callFaults(options.faults), m_nRealRoundTripUs(options.timing.nRealRoundTripUs)
{}

bool CSimDisplayBridge::BeginCall()
{
    // Runs on every call, failing ones too, so the fault model sees each call. Once it reports
    // silence, channel A is made silent, and nothing here turns that back.
    const bool bPresent = m_callFaults.BeginCall();
    if (m_callFaults.IsSilent())
        m_channels[0].channel.SetSilent(true);
    return bPresent;
}

CSimDisplayBridge::ChannelSlot* CSimDisplayBridge::Lookup(D2xxHandle hFtdi)
{
    for (ChannelSlot& slot : m_channels) {
        // A closed slot keeps the same address, so the open check is what makes a closed handle
        // invalid.
        if (hFtdi == static_cast<void*>(&slot) && slot.bOpen)
            return &slot;
    }
    return nullptr;
}

D2xxStatus CSimDisplayBridge::BeginHandleCall(D2xxHandle hFtdi, ChannelSlot** ppSlot)
{
    const bool bPresent = BeginCall();
    *ppSlot = Lookup(hFtdi);
    // The handle is judged before presence: a closed or unknown handle gets kD2xxInvalidHandle
    // even while absent, and an open one gets kD2xxIoError.
    if (*ppSlot == nullptr)
        return kD2xxInvalidHandle;
    return bPresent ? kD2xxOk : kD2xxIoError;
}

D2xxHandle CSimDisplayBridge::OpenDisplayChannel()
{
    D2xxHandle hFtdi = nullptr;
    // The status is ignored: OpenSlot sets the handle only on success, so a failure returns null.
    Open(0, &hFtdi);
    return hFtdi;
}

D2xxStatus CSimDisplayBridge::ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags)
{
    const bool bPresent = BeginCall();
    D2xxStatus status = kD2xxOk;
    // The flags are checked first; an absent device counts 0 and still answers kD2xxOk.
    if (dwFlags != kD2xxListNumberOnly)
        status = kD2xxInvalidParameter;
    else
        *pnDevices = bPresent ? 2 : 0;
    return status;
}

D2xxStatus CSimDisplayBridge::ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags)
{
    const bool bPresent = BeginCall();
    D2xxStatus status = kD2xxOk;
    // Only the exact pair of flags is accepted, not either alone.
    if (dwFlags != (kD2xxListByIndex | kD2xxOpenBySerialNumber))
        status = kD2xxInvalidParameter;
    else if (!bPresent || nIndex >= m_channels.size())
        status = kD2xxDeviceNotFound;
    else
        CopyD2xxField(pszSerial, kD2xxListSerialSize, kChannels[nIndex].pszSerial);
    return status;
}

D2xxStatus CSimDisplayBridge::OpenSlot(size_t i, D2xxHandle* phFtdi)
{
    // One open per channel; a second gets kD2xxDeviceNotOpened until Close.
    if (m_channels[i].bOpen)
        return kD2xxDeviceNotOpened;
    m_channels[i].bOpen = true;
    *phFtdi = static_cast<void*>(&m_channels[i]);
    return kD2xxOk;
}

D2xxStatus CSimDisplayBridge::Open(uint32_t nIndex, D2xxHandle* phFtdi)
{
    const bool bPresent = BeginCall();
    D2xxStatus status = kD2xxDeviceNotFound;
    // An absent device or an index past channel B both give kD2xxDeviceNotFound.
    if (bPresent && nIndex < m_channels.size())
        status = OpenSlot(nIndex, phFtdi);
    return status;
}

D2xxStatus CSimDisplayBridge::CreateDeviceInfoList(uint32_t* pnDevices)
{
    const bool bPresent = BeginCall();
    *pnDevices = bPresent ? 2 : 0;
    return kD2xxOk;
}

D2xxStatus CSimDisplayBridge::GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags,
                                                  uint32_t* pdwType, uint32_t* pdwId,
                                                  uint32_t* pdwLocId, char* pszSerial,
                                                  char* pszDescription, D2xxHandle* phFtdi)
{
    const bool bPresent = BeginCall();
    D2xxStatus status = kD2xxOk;
    if (!bPresent || nIndex >= m_channels.size()) {
        status = kD2xxDeviceNotFound;
    } else if (m_channels[nIndex].bOpen) {
        // The library tells nothing about a device that is open but that it is open.
        *pdwFlags = kD2xxFlagOpened | kD2xxFlagHighSpeed;
        *pdwType = kDeviceType2232H;
        *pdwId = 0;
        *pdwLocId = 0;
        CopyD2xxField(pszSerial, kD2xxDetailSerialSize, "");
        CopyD2xxField(pszDescription, kD2xxDetailDescriptionSize, "");
        *phFtdi = static_cast<void*>(&m_channels[nIndex]);
    } else {
        // A closed channel shows its listed details and no handle.
        const ListedChannel& listed = kChannels[nIndex];
        *pdwFlags = kD2xxFlagHighSpeed;
        *pdwType = kDeviceType2232H;
        *pdwId = kDeviceId;
        *pdwLocId = listed.dwLocId;
        CopyD2xxField(pszSerial, kD2xxDetailSerialSize, listed.pszSerial);
        CopyD2xxField(pszDescription, kD2xxDetailDescriptionSize, listed.pszDescription);
        *phFtdi = nullptr;
    }
    return status;
}

D2xxStatus CSimDisplayBridge::OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi)
{
    const bool bPresent = BeginCall();
    D2xxStatus status = kD2xxDeviceNotFound;
    // Wrong flags give kD2xxInvalidParameter even when the device is absent.
    if (dwFlags != kD2xxOpenByLocation) {
        status = kD2xxInvalidParameter;
    } else if (bPresent) {
        // The loop does not stop at a match; the status is that of the last channel whose location
        // matched, or not found when none did.
        for (size_t i = 0; i < m_channels.size(); ++i) {
            if (kChannels[i].dwLocId == dwLocId)
                status = OpenSlot(i, phFtdi);
        }
    }
    return status;
}

D2xxStatus CSimDisplayBridge::GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        *plComPort = kChannels[pSlot - m_channels.data()].nComPort;
    return status;
}

D2xxStatus CSimDisplayBridge::ResetDevice(D2xxHandle hFtdi)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        pSlot->channel.Reset();
    return status;
}

D2xxStatus CSimDisplayBridge::GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        *pnRxBytes = pSlot->channel.QueueCount();
    return status;
}

D2xxStatus CSimDisplayBridge::Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead,
                                   uint32_t* pnRead)
{
    ChannelSlot* pSlot = nullptr;
    D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    *pnRead = 0;
    if (status == kD2xxOk)
        status = pSlot->channel.Read(static_cast<uint8_t*>(pBuffer), nToRead, pnRead);
    return status;
}

D2xxStatus CSimDisplayBridge::Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                                    uint32_t* pnWritten)
{
    ChannelSlot* pSlot = nullptr;
    D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    *pnWritten = 0;
    if (status == kD2xxOk) {
        // Read fresh on each write, so a changed setting applies from the next one. The sleep
        // spends real time, not virtual time, before the channel sees the bytes.
        const int64_t nRealUs = m_nRealRoundTripUs.load();
        if (nRealUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(nRealUs));
        status = pSlot->channel.Write(static_cast<const uint8_t*>(pBuffer), nToWrite);
        // The full count or nothing: a failed channel write reports 0 bytes.
        if (status == kD2xxOk)
            *pnWritten = nToWrite;
    }
    return status;
}

D2xxStatus CSimDisplayBridge::SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                               uint32_t nOutTransferSize)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        pSlot->channel.SetUsbParameters(nInTransferSize, nOutTransferSize);
    return status;
}

D2xxStatus CSimDisplayBridge::SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                       uint8_t cErrorChar, uint8_t bErrorEnable)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        pSlot->channel.SetChars(cEventChar, bEventEnable, cErrorChar, bErrorEnable);
    return status;
}

D2xxStatus CSimDisplayBridge::SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                                          uint32_t nWriteTimeoutMs)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        pSlot->channel.SetTimeouts(nReadTimeoutMs, nWriteTimeoutMs);
    return status;
}

D2xxStatus CSimDisplayBridge::SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        pSlot->channel.SetLatencyTimer(nTimerMs);
    return status;
}

D2xxStatus CSimDisplayBridge::SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode)
{
    ChannelSlot* pSlot = nullptr;
    const D2xxStatus status = BeginHandleCall(hFtdi, &pSlot);
    if (status == kD2xxOk)
        pSlot->channel.SetBitMode(nPinMask, nMode);
    return status;
}

D2xxStatus CSimDisplayBridge::Close(D2xxHandle hFtdi)
{
    ChannelSlot* pSlot = nullptr;
    // Presence is ignored: Close still counts as a call for the fault model but succeeds on an
    // absent device. Closing a slot that is already closed gives kD2xxInvalidHandle.
    BeginCall();
    pSlot = Lookup(hFtdi);
    const D2xxStatus status = pSlot ? kD2xxOk : kD2xxInvalidHandle;
    if (pSlot)
        pSlot->bOpen = false;
    return status;
}
