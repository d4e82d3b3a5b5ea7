#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// The operations the updater needs from the FTDI bridge's D2XX library, by role, in two parts
// by who calls them: the device list (discovery, the channel enumeration) and one open channel
// (the MPSSE link). The real implementations live under platform/, the simulated display in
// sim/; a decorator derives from CForwardingD2xx (platform/forwarding_d2xx.h).

// An open channel: opaque and pointer-sized, as the D2XX library hands it out.
using D2xxHandle = void*;

// Every operation returns a D2XX status; 0 is success.
using D2xxStatus = uint32_t;

inline constexpr D2xxStatus kD2xxOk = 0;
inline constexpr D2xxStatus kD2xxInvalidHandle = 1;
inline constexpr D2xxStatus kD2xxDeviceNotFound = 2;
inline constexpr D2xxStatus kD2xxDeviceNotOpened = 3;
inline constexpr D2xxStatus kD2xxIoError = 4;
inline constexpr D2xxStatus kD2xxInsufficientResources = 5;
inline constexpr D2xxStatus kD2xxInvalidParameter = 6;
inline constexpr D2xxStatus kD2xxInvalidBaudRate = 7;
inline constexpr D2xxStatus kD2xxDeviceNotOpenedForErase = 8;
inline constexpr D2xxStatus kD2xxDeviceNotOpenedForWrite = 9;
inline constexpr D2xxStatus kD2xxFailedToWriteDevice = 10;
inline constexpr D2xxStatus kD2xxEepromReadFailed = 11;
inline constexpr D2xxStatus kD2xxEepromWriteFailed = 12;
inline constexpr D2xxStatus kD2xxEepromEraseFailed = 13;
inline constexpr D2xxStatus kD2xxEepromNotPresent = 14;
inline constexpr D2xxStatus kD2xxEepromNotProgrammed = 15;
inline constexpr D2xxStatus kD2xxInvalidArgs = 16;
inline constexpr D2xxStatus kD2xxNotSupported = 17;
inline constexpr D2xxStatus kD2xxOtherError = 18;
inline constexpr D2xxStatus kD2xxDeviceListNotReady = 19;

// Flags of the listing and opening roles, as the library defines them.
inline constexpr uint32_t kD2xxListNumberOnly = 0x80000000;
inline constexpr uint32_t kD2xxListByIndex = 0x40000000;
inline constexpr uint32_t kD2xxOpenBySerialNumber = 0x00000001;
inline constexpr uint32_t kD2xxOpenByDescription = 0x00000002;
inline constexpr uint32_t kD2xxOpenByLocation = 0x00000004;

// Flag bits of a listed device's details: the device is open (in this process or another); the
// device is a high-speed chip (FT2232H, FT4232H, FT232H), set whether it is open or not.
inline constexpr uint32_t kD2xxFlagOpened = 0x00000001;
inline constexpr uint32_t kD2xxFlagHighSpeed = 0x00000002;

// Bit modes.
inline constexpr uint8_t kD2xxBitModeReset = 0x00;
inline constexpr uint8_t kD2xxBitModeMpsse = 0x02;

// Sizes of the string buffers that the listing roles fill (NUL included).
inline constexpr uint32_t kD2xxListSerialSize = 64;
inline constexpr uint32_t kD2xxDetailSerialSize = 16;
inline constexpr uint32_t kD2xxDetailDescriptionSize = 64;

// How long a read may wait for its bytes when the read time-out is 0. The library itself
// would wait for ever on a silent device; every implementation of ID2xx ends such a read
// after this long with kD2xxIoError and whatever bytes did arrive. A non-zero read time-out
// keeps the library's meaning: the read returns kD2xxOk with the bytes that arrived in time.
inline constexpr uint32_t kD2xxReadWaitLimitMs = 3000;

// Fills one of the library's fixed string fields: the text, cut to leave room for its NUL, and
// zeros to the end, as every implementation of the listing roles hands them out.
inline void CopyD2xxField(char* pField, size_t nSize, std::string_view text)
{
    if (pField == nullptr || nSize == 0)
        return;
    const size_t n = std::min(text.size(), nSize - 1);
    std::memcpy(pField, text.data(), n);
    std::memset(pField + n, 0, nSize - n);
}

// Listing the attached devices and opening one: what discovery and the channel enumeration ask.
class ID2xxDeviceList {
public:
    // Number of attached devices (channels). dwFlags: kD2xxListNumberOnly.
    virtual D2xxStatus ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags) = 0;
    // Serial number of the device at nIndex into a buffer of kD2xxListSerialSize bytes, NUL
    // terminated. dwFlags: kD2xxListByIndex | kD2xxOpenBySerialNumber.
    virtual D2xxStatus ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags) = 0;
    // Opens the device at nIndex of the list.
    virtual D2xxStatus Open(uint32_t nIndex, D2xxHandle* phFtdi) = 0;

    // Builds the library's device information list and tells its length.
    virtual D2xxStatus CreateDeviceInfoList(uint32_t* pnDevices) = 0;
    // Details of entry nIndex of that list. pdwId carries the vendor id in the high 16 bits
    // and the product id in the low 16 bits. pszSerial has kD2xxDetailSerialSize bytes,
    // pszDescription kD2xxDetailDescriptionSize bytes; either may come back without a NUL.
    virtual D2xxStatus GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                           uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                           char* pszDescription, D2xxHandle* phFtdi) = 0;
    // Opens a device by its location id. dwFlags: kD2xxOpenByLocation.
    virtual D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi) = 0;

protected:
    ~ID2xxDeviceList() = default;
};

// One open channel: its serial port, its I/O and settings, and closing it. What the MPSSE link
// needs once discovery has opened the display's channel.
class ID2xxChannel {
public:
    // Number n of the open device's serial port ("\\.\COMn"); -1 when it has none.
    virtual D2xxStatus GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort) = 0;

    virtual D2xxStatus ResetDevice(D2xxHandle hFtdi) = 0;
    // Number of bytes waiting in the receive queue.
    virtual D2xxStatus GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes) = 0;
    // Waits for nToRead bytes (see kD2xxReadWaitLimitMs); *pnRead tells how many came.
    virtual D2xxStatus Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead,
                            uint32_t* pnRead) = 0;
    virtual D2xxStatus Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                             uint32_t* pnWritten) = 0;
    virtual D2xxStatus SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                        uint32_t nOutTransferSize) = 0;
    virtual D2xxStatus SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                uint8_t cErrorChar, uint8_t bErrorEnable) = 0;
    virtual D2xxStatus SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                                   uint32_t nWriteTimeoutMs) = 0;
    virtual D2xxStatus SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs) = 0;
    virtual D2xxStatus SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode) = 0;
    // Closes the handle; it must not be used again whatever the status.
    virtual D2xxStatus Close(D2xxHandle hFtdi) = 0;

protected:
    ~ID2xxChannel() = default;
};

// The whole library: what its backends (the real ones and the simulated display) provide, and
// what the platform bundle hands to callers, each of which takes the part it uses.
class ID2xx : public ID2xxDeviceList, public ID2xxChannel {
protected:
    ~ID2xx() = default;
};
