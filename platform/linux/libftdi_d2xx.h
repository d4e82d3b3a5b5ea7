#pragma once

#include "platform/d2xx.h"
#include "platform/linux/ftdi_receive_queue.h"
#include "platform/linux/ftdi_sysfs.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The COM port number that stands for /dev/ttyUSB<k> is k + kTtyUsbComPortOffset: the device
// object takes port 0 of the display's serial channel for "none", as COM0 does not exist on
// Windows, so the numbering starts at 1. The serial opener subtracts the same offset.
inline constexpr int32_t kTtyUsbComPortOffset = 1;

// The D2XX operations over libftdi1 and sysfs.
//
// The device list holds every interface (channel) of every attached FTDI device (vendor
// 0x0403), read from sysfs and ordered by bus, port path and interface, so an FT2232H shows
// up as channel A and channel B. Serial numbers and descriptions follow D2XX: a device with
// more than one channel gives each the device's serial number with the channel letter added
// ("FT1234A") and its product string with a blank and the letter ("VQ Display B"). A channel
// is flagged open when this object holds it, or when a program has claimed it through libusb.
//
// A handle points at a channel object that this object owns; unknown handles are refused,
// never followed. A channel opened by index is claimed at once through libftdi, which unbinds
// the kernel's serial driver from that interface only and binds it again when the channel is
// closed. A channel opened by location is claimed only when a call first talks to the chip:
// asking it for its COM port leaves it with the serial driver, so that the enumeration does
// not take the display's serial port away while it looks for it.
//
// Every call ends within its bound; a device that has gone fails the calls on its handle with
// kD2xxIoError (or kD2xxDeviceNotFound when opening it) and stays safe to close.
class CLibftdiD2xx final : public ID2xx {
public:
    // Write time-out used while the caller has set none (D2XX would wait for ever).
    static constexpr uint32_t kDefaultWriteTimeoutMs = 5000;

    explicit CLibftdiD2xx(std::filesystem::path sysfsRoot = kSysfsRoot);
    ~CLibftdiD2xx();
    CLibftdiD2xx(const CLibftdiD2xx&) = delete;
    CLibftdiD2xx& operator=(const CLibftdiD2xx&) = delete;

    D2xxStatus ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags) override;
    D2xxStatus ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags) override;
    D2xxStatus Open(uint32_t nIndex, D2xxHandle* phFtdi) override;

    D2xxStatus CreateDeviceInfoList(uint32_t* pnDevices) override;
    D2xxStatus GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                   uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                   char* pszDescription, D2xxHandle* phFtdi) override;
    D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi) override;
    // k + kTtyUsbComPortOffset for a channel served as /dev/ttyUSB<k>; -1 when it has none.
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

    // Number of handles open on this object.
    size_t OpenHandleCount() const;

private:
    class CChannel;

    // A listed channel with its D2XX face.
    struct ListedChannel {
        FtdiSysfsInterface sysfs;
        std::string strSerial;      // as D2XX reports it
        std::string strDescription; // as D2XX reports it
    };

    // Reads the channels from sysfs into m_list; m_mutex held.
    void RebuildListLocked();
    // The open channel at a location, or null; m_mutex held.
    CChannel* OpenChannelAtLocked(uint32_t dwLocId) const;
    D2xxStatus OpenListed(const ListedChannel& listed, bool bClaimNow, D2xxHandle* phFtdi);
    std::shared_ptr<CChannel> Find(D2xxHandle hFtdi) const;
    // The common road of a call on a channel: the handle must be known and the arguments
    // valid; then, under the channel's lock and with the channel claimed, fn does the work.
    template <typename Fn>
    D2xxStatus OnClaimedChannel(D2xxHandle hFtdi, bool bArgumentsValid, Fn&& fn);

    CFtdiSysfs m_sysfs;
    mutable std::mutex m_mutex;
    std::vector<ListedChannel> m_list;
    bool m_bListBuilt = false;
    std::map<D2xxHandle, std::shared_ptr<CChannel>> m_channels;
};
