#pragma once

#include "device/serial_device.h"

#include <memory>
#include <string>
#include <termios.h>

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

// Writes the line settings into a terminal's attributes, in raw mode; false when the terminal
// cannot carry them (an unknown baud rate, DSR flow control, 1.5 stop bits).
bool TermiosFromLineSettings(const SerialLineSettings& settings, termios* pTio);
