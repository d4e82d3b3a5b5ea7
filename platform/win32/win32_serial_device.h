#pragma once

#include "platform/serial_device.h"

#include <memory>

// COM ports on Windows: port n is the device "\\.\COMn", opened for reading and writing, not
// shared, without overlapped I/O, and driven with the communications functions (SetupComm,
// Get/SetCommState, Get/SetCommTimeouts, ReadFile, WriteFile). The line settings map one to one
// onto the device control block; the block's fields that SerialLineSettings does not carry keep
// the values the port has. Time-outs are handed to the port as given, except that a read or a
// write for which no total limit is set gets kSerialUnsetLimitMs as its total, where the port
// itself would wait for the line for ever; GetTimeouts still reports what the caller set.
class CWin32SerialDeviceOpener final : public ISerialDeviceOpener {
public:
    std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) override;
};
