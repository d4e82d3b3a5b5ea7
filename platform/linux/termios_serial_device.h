#pragma once

#include "device/serial_device.h"

#include <memory>
#include <string>

// COM ports on Linux: port number n is the tty device <prefix><n>, /dev/ttyUSB<n> by default
// (the FTDI channels that the kernel's ftdi_sio driver serves). Ports open for reading and
// writing, exclusively, in raw mode; line settings and time-outs are carried out with termios
// and poll.
class CTermiosSerialDeviceOpener final : public ISerialDeviceOpener {
public:
    explicit CTermiosSerialDeviceOpener(std::string devicePrefix = "/dev/ttyUSB");

    std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) override;

    // The device path of a port number.
    std::string DevicePath(uint32_t nPortNumber) const;

private:
    std::string m_devicePrefix;
};
