#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The FTDI chips attached to the machine, as the bytes on their USB pipes and the few vendor
// requests of a channel show them. This is the layer below the D2XX semantics: it knows no
// handles, no receive queue, no time-outs of the caller and no D2XX names. A backend that
// offers the D2XX operations on top of it (the Linux one) can run on the real chip through
// libftdi1 and sysfs, or on the simulated display's FT2232H.

// A serial device numbered k by the system (/dev/ttyUSB<k>) appears to the updater as COM port
// k + kSerialDeviceComPortOffset: the device object takes port 0 of the display's serial
// channel for "none", as COM0 does not exist on Windows, so the numbering starts at 1.
inline constexpr int32_t kSerialDeviceComPortOffset = 1;

// One channel (USB interface) of an attached FTDI device, with what the device and the system
// report about it.
struct FtdiChipChannelInfo {
    std::string strKey;         // names the channel to the chip layer that listed it
    uint32_t nBus = 0;          // USB bus number
    std::vector<uint8_t> ports; // port path from the root hub, outermost first
    uint8_t nInterface = 0;     // interface number within the device: 0 is channel A
    uint32_t nInterfaces = 0;   // interfaces of the device's active configuration
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    uint16_t wBcdDevice = 0; // the chip's release number, which tells its type
    std::string strSerial;   // the device's serial number string; empty when it has none
    std::string strProduct;  // the device's product string; empty when it has none
};

enum class EFtdiChipOpen {
    kOk,
    kGone,   // the channel is no longer attached, or the USB stack cannot be reached
    kRefused // the channel is there but cannot be claimed
};

// A channel claimed for this process. Destroying it gives the channel back to the system
// (its serial driver, if it had one). Every operation ends within its bound; once the device
// has gone every operation fails and destroying the channel is still safe.
class IFtdiChipChannel {
public:
    virtual ~IFtdiChipChannel() = default;

    // Resets the channel's serial engine.
    virtual bool Reset() = 0;
    // Sends nCount bytes, waiting at most nTimeoutMs for the chip to take them. Returns the
    // number of bytes sent, or -1 when the transfer failed.
    virtual int Write(const uint8_t* pData, uint32_t nCount, uint32_t nTimeoutMs) = 0;
    // One read from the chip: waits at most nWaitMs for what it has sent, appends it to rx and
    // returns how many bytes came (0 when the chip had nothing), or -1 when the transfer
    // failed. The chip answers at its latency tick, so an empty read costs about that long.
    virtual int Read(std::vector<uint8_t>& rx, uint32_t nWaitMs) = 0;
    // USB transfer sizes of the channel's pipes, in bytes; 0 leaves a size as it is.
    virtual bool SetTransferSizes(uint32_t nInSize, uint32_t nOutSize) = 0;
    virtual bool SetChars(uint8_t cEventChar, bool bEventEnable, uint8_t cErrorChar,
                          bool bErrorEnable) = 0;
    virtual bool SetLatencyTimer(uint8_t nTimerMs) = 0;
    virtual bool SetBitMode(uint8_t nPinMask, uint8_t nMode) = 0;
};

// Finds the FTDI channels and claims them. Listing may run on one thread while a claimed
// channel is used on another.
class IFtdiChip {
public:
    // Every channel of every attached FTDI device (vendor 0x0403), ordered by bus, port path
    // and interface, so that the order stays the same while nothing is plugged or unplugged.
    virtual std::vector<FtdiChipChannelInfo> ListChannels() = 0;
    // Whether another program holds the channel; looked at now, not when it was listed.
    virtual bool IsHeldElsewhere(const FtdiChipChannelInfo& channel) = 0;
    // The k of the serial device that the system made of the channel (/dev/ttyUSB<k>); -1
    // when it has none, which is so while the channel is claimed.
    virtual int32_t SerialDeviceNumber(const FtdiChipChannelInfo& channel) = 0;
    // Claims a listed channel for this process.
    virtual EFtdiChipOpen OpenChannel(const FtdiChipChannelInfo& channel,
                                      std::unique_ptr<IFtdiChipChannel>& pChannel) = 0;

protected:
    ~IFtdiChip() = default;
};
