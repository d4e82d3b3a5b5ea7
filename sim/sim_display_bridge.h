#pragma once

#include "platform/d2xx.h"
#include "sim/bridge_call_faults.h"
#include "sim/bridge_faults.h"
#include "sim/sim_display_board.h"
#include "sim/virtual_clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// The simulated VQ Display's FTDI bridge as the D2XX library shows it: one dual-channel
// FT2232H (0x0403:0x6010) listed by its two channels, opened by handle. The hardware behind it
// is the board (sim_display_board.h); every D2XX call can meet an injected fault
// (bridge_call_faults.h); CTracingD2xx over the bridge records the calls.
class CSimDisplayBridge final : public ID2xx {
public:
    struct ListedChannel {
        const char* pszSerial;
        const char* pszDescription;
        uint32_t dwLocId;
        int32_t nComPort;
    };
    static constexpr uint32_t kDeviceId = 0x04036010;
    static constexpr uint32_t kDeviceType2232H = 6;
    static constexpr uint32_t kOlderImageSize = CSimDisplayBoard::kOlderImageSize;
    static constexpr ListedChannel kChannels[2] = {
        {"AVQD0001A", "VQ Display A", 0x2011, -1},
        {"AVQD0001B", "VQ Display B", 0x2012, 7},
    };

    explicit CSimDisplayBridge(CVirtualClock& clock, const SimBridgeOptions& options = {});
    CSimDisplayBridge(const CSimDisplayBridge&) = delete;
    CSimDisplayBridge& operator=(const CSimDisplayBridge&) = delete;

    // Opens channel A as the device object would, for callers that start at the link.
    D2xxHandle OpenDisplayChannel();
    // The display is gone from now on.
    void Unplug() { m_callFaults.Unplug(); }

    // From now on every round trip (a write with the answers it asks for) also spends this
    // much wall time; any thread may change it while the host runs.
    void SetRealRoundTrip(std::chrono::microseconds duration)
    {
        m_nRealRoundTripUs.store(duration.count());
    }

    CVirtualClock& Clock() { return m_clock; }
    const SimBridgeOptions& Options() const { return m_options; }
    CNorFlash& Flash() { return m_board.Flash(); }
    const CNorFlash& Flash() const { return m_board.Flash(); }
    CFlashEngine& Engine() { return m_board.Engine(); }
    CMpsseEngine& Mpsse() { return m_board.Mpsse(); }
    CSimFtdiChannel& Channel(size_t i) { return m_board.Channel(i); }
    uint64_t Calls() const { return m_callFaults.Calls(); }
    bool IsOpen(size_t i) const { return m_channels[i].bOpen; }

    D2xxStatus ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags) override;
    D2xxStatus ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags) override;
    D2xxStatus Open(uint32_t nIndex, D2xxHandle* phFtdi) override;
    D2xxStatus CreateDeviceInfoList(uint32_t* pnDevices) override;
    D2xxStatus GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                   uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                   char* pszDescription, D2xxHandle* phFtdi) override;
    D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi) override;
    D2xxStatus GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort) override;
    D2xxStatus ResetDevice(D2xxHandle hFtdi) override;
    D2xxStatus GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes) override;
    D2xxStatus Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead) override;
    D2xxStatus Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                     uint32_t* pnWritten) override;
    D2xxStatus SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                uint32_t nOutTransferSize) override;
    D2xxStatus SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                        uint8_t cErrorChar, uint8_t bErrorEnable) override;
    D2xxStatus SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                           uint32_t nWriteTimeoutMs) override;
    D2xxStatus SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs) override;
    D2xxStatus SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode) override;
    D2xxStatus Close(D2xxHandle hFtdi) override;

private:
    // A channel as the library hands it out: its address is the channel's handle.
    struct ChannelSlot {
        CSimFtdiChannel& channel;
        bool bOpen = false;
    };

    // Counts the call and applies the call-numbered faults; false when the device is gone.
    bool BeginCall();
    // The open channel behind a handle, or null.
    ChannelSlot* Lookup(D2xxHandle hFtdi);
    // Common start of a call on a handle: status, and the channel when it is usable.
    D2xxStatus BeginHandleCall(D2xxHandle hFtdi, ChannelSlot** ppSlot);
    D2xxStatus OpenSlot(size_t i, D2xxHandle* phFtdi);

    CVirtualClock& m_clock;
    SimBridgeOptions m_options;
    CSimDisplayBoard m_board;
    std::array<ChannelSlot, 2> m_channels;
    CBridgeCallFaults m_callFaults;
    std::atomic<int64_t> m_nRealRoundTripUs{0};
};
