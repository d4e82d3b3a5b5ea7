#pragma once

#include "platform/clock.h"
#include "platform/d2xx.h"
#include "platform/ftdi_chip.h"
#include "platform/linux/ftdi_receive_queue.h"
#include "platform/linux/ftdi_sysfs.h"
#include "platform/linux/libftdi_chip.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The COM port number that stands for /dev/ttyUSB<k> is k + kTtyUsbComPortOffset (see
// kSerialDeviceComPortOffset). The serial opener subtracts the same offset.
inline constexpr int32_t kTtyUsbComPortOffset = kSerialDeviceComPortOffset;

// The D2XX operations over an FTDI chip layer: libftdi1 and sysfs for the machine's own
// chips, or the simulated display's FT2232H. This layer holds what D2XX adds to the chip: the
// device list and its details, handles, the receive queue and the read and write time-outs.
//
// The device list holds every channel of every attached FTDI device (vendor 0x0403), in the
// chip layer's order, so an FT2232H shows up as channel A and channel B. Serial numbers and
// descriptions follow D2XX: a device with more than one channel gives each the device's
// serial number with the channel letter added ("FT1234A") and its product string with a blank
// and the letter ("VQ Display B"). A channel is flagged open when this object holds it, or
// when another program holds it.
//
// A handle points at a channel object that this object owns; unknown handles are refused,
// never followed. A channel opened by index is claimed at once, which takes it from the
// kernel's serial driver (that interface only) until the channel is closed. A channel opened
// by location is claimed only when a call first talks to the chip: asking it for its COM port
// leaves it with the serial driver, so that the enumeration does not take the display's
// serial port away while it looks for it.
//
// Every call ends within its bound, measured on the clock given; a device that has gone fails
// the calls on its handle with kD2xxIoError (or kD2xxDeviceNotFound when opening it) and
// stays safe to close.
class CLibftdiD2xx final : public ID2xx {
public:
    // Write time-out used while the caller has set none (D2XX would wait for ever).
    static constexpr uint32_t kDefaultWriteTimeoutMs = 5000;

    // Over the machine's own chips: libftdi1, with the channels listed from this sysfs tree.
    explicit CLibftdiD2xx(std::filesystem::path sysfsRoot = kSysfsRoot);
    // Over another chip layer, which must outlive this object.
    CLibftdiD2xx(IFtdiChip& chip, IClock& clock);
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
        FtdiChipChannelInfo chip;
        uint32_t dwLocationId = 0;  // FtdiLocationId of the channel, never 0
        std::string strSerial;      // as D2XX reports it
        std::string strDescription; // as D2XX reports it
    };

    // The chip layer's channels with their D2XX face.
    std::vector<ListedChannel> ListChannels();
    // Reads the channels from the chip layer into m_list; m_mutex held.
    void RebuildListLocked();
    // The open channel at a location, or null; m_mutex held.
    CChannel* OpenChannelAtLocked(uint32_t dwLocId) const;
    D2xxStatus OpenListed(const ListedChannel& listed, bool bClaimNow, D2xxHandle* phFtdi);
    std::shared_ptr<CChannel> Find(D2xxHandle hFtdi) const;
    // The common road of a call on a channel: the handle must be known and the arguments
    // valid; then, under the channel's lock and with the channel claimed, fn does the work.
    template <typename Fn>
    D2xxStatus OnClaimedChannel(D2xxHandle hFtdi, bool bArgumentsValid, Fn&& fn);

    std::unique_ptr<CLibftdiChip> m_pOwnChip; // set when this object made its chip layer
    IFtdiChip& m_chip;
    IClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<ListedChannel> m_list;
    bool m_bListBuilt = false;
    std::map<D2xxHandle, std::shared_ptr<CChannel>> m_channels;
};
