#pragma once

#include "platform/d2xx.h"
#include "sim/sim_display_bridge.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// An FTDI device that is not a VQ Display, listed beside the displays' bridges.
struct SimOtherFtdiDevice {
    uint32_t dwId = 0x04036001; // vendor id in the high half, product id in the low half
    std::string serial = "FT5XK2Q1";
    std::string description = "USB Serial Converter";
    uint32_t dwLocId = 0x3011;
    int32_t nComPort = 12;
    bool bOpenElsewhere = false; // held open by another program
};

// The D2XX library's view of everything attached: one or more simulated displays' bridges and
// other FTDI devices, in list order. Each further display's channels get their own location
// ids and port numbers. Unplugging (from any thread) makes every later call fail as the
// library does when the device has gone.
class CSimD2xxBus final : public ID2xx {
public:
    // The first display's bridge; others are added with AddDisplay.
    explicit CSimD2xxBus(CSimDisplayBridge& display);

    void AddDisplay(CSimDisplayBridge& display);
    void AddOther(const SimOtherFtdiDevice& device);
    void Unplug() { m_bUnplugged = true; }
    bool IsUnplugged() const { return m_bUnplugged; }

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
    // One entry of the device list: a channel of a display, or another device.
    struct Entry {
        CSimDisplayBridge* pBridge = nullptr; // null for another device
        uint32_t nChannel = 0;                // the bridge's own index of the channel
        uint32_t nDisplay = 0;                // which display: shifts location and port
        size_t nOther = 0;                    // index into m_others
    };
    struct OtherState {
        SimOtherFtdiDevice device;
        bool bOpen = false;
    };

    // Location ids and port numbers of a further display are moved by these steps.
    static constexpr uint32_t kLocationStep = 0x100;
    static constexpr int32_t kComPortStep = 1;

    const Entry* EntryAt(uint32_t nIndex) const;
    // The bridge behind an open handle; null for another device's handle or an unknown one.
    CSimDisplayBridge* BridgeOf(D2xxHandle hFtdi, uint32_t* pnDisplay = nullptr) const;
    OtherState* OtherOf(D2xxHandle hFtdi);

    std::vector<Entry> m_entries;
    std::vector<CSimDisplayBridge*> m_bridges;
    std::vector<std::unique_ptr<OtherState>> m_others;
    std::map<D2xxHandle, uint32_t> m_openDisplayHandles; // handle -> display number
    mutable std::mutex m_mutex;                          // the list, not the bridges
    std::atomic<bool> m_bUnplugged{false};
};
