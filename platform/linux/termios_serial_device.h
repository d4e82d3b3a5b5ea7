#pragma once

#include "platform/serial_device.h"

#include <memory>
#include <string>

// COM ports on Linux: port number n is the tty device <prefix><n - offset>, /dev/ttyUSB<n> by
// default (the FTDI channels that the kernel's ftdi_sio driver serves). With an offset of 1,
// port 1 is /dev/ttyUSB0, for callers that keep port 0 for "none"; ports below the offset do
// not exist. Ports open for reading and writing, exclusively, in raw mode; line settings and
// time-outs are carried out with termios and poll.
class CTermiosSerialDeviceOpener final : public ISerialDeviceOpener {
public:
    explicit CTermiosSerialDeviceOpener(std::string devicePrefix = "/dev/ttyUSB",
                                        uint32_t nPortNumberOffset = 0);

    std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) override;

    // The device path of a port number; empty for a port below the offset.
    std::string DevicePath(uint32_t nPortNumber) const;

private:
    std::string m_devicePrefix;
    uint32_t m_nPortNumberOffset;
};
