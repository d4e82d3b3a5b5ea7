#pragma once

#include <cstdint>
#include <memory>

// The serial device boundary: a COM port opened by its number, configured with line settings
// and time-outs, read and written. It carries the roles the system uses from the Windows
// communications functions (CreateFile, SetupComm, Get/SetCommState, Get/SetCommTimeouts,
// ReadFile, WriteFile, CloseHandle); the real implementations are the Win32 comm functions and
// termios, the simulated one is the display's version responder.

// Values as a Windows device control block holds them, so the Win32 layer maps them one to one.
enum class ESerialParity : uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class ESerialStopBits : uint8_t { One = 0, OneAndHalf = 1, Two = 2 };
enum class ESerialDtrControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2 };
enum class ESerialRtsControl : uint8_t { Disable = 0, Enable = 1, Handshake = 2, Toggle = 3 };

// The line settings of a port. Code that changes a few of them reads the current settings,
// changes what it needs and writes them back, so the rest keep the values the port had.
struct SerialLineSettings {
    uint32_t nBaudRate = 0;
    uint8_t nDataBits = 0;
    ESerialParity parity = ESerialParity::None;
    ESerialStopBits stopBits = ESerialStopBits::One;
    bool bBinary = false;
    bool bParityCheck = false; // check the parity of received bytes
    bool bOutxCtsFlow = false; // hold output while CTS is low
    bool bOutxDsrFlow = false; // hold output while DSR is low
    ESerialDtrControl dtrControl = ESerialDtrControl::Disable;
    bool bDsrSensitivity = false; // drop received bytes while DSR is low
    bool bTxContinueOnXoff = false;
    bool bOutX = false; // XON/XOFF control of output
    bool bInX = false;  // XON/XOFF control of input
    bool bErrorCharReplace = false;
    bool bNullStrip = false;
    ESerialRtsControl rtsControl = ESerialRtsControl::Disable;
    bool bAbortOnError = false;
    uint16_t nXonLimit = 0;
    uint16_t nXoffLimit = 0;
    uint8_t chXon = 0;
    uint8_t chXoff = 0;
    uint8_t chError = 0;
    uint8_t chEof = 0;
    uint8_t chEvent = 0;
};

// The time-outs of a port, in milliseconds, with the meaning of the Windows ones:
// - a read of n bytes ends when n bytes have arrived, or when nReadTotalMultiplierMs * n +
//   nReadTotalConstantMs have passed since the call (if either is non-zero), or when more than
//   nReadIntervalMs pass between two bytes after the first (if non-zero); it then reports the
//   bytes that did arrive, which may be none;
// - a write ends when the port has taken every byte or when nWriteTotalMultiplierMs * n +
//   nWriteTotalConstantMs have passed (if either is non-zero).
// Where no limit is set an implementation still ends the call after kSerialUnsetLimitMs rather
// than wait for the line forever.
struct SerialTimeouts {
    uint32_t nReadIntervalMs = 0;
    uint32_t nReadTotalMultiplierMs = 0;
    uint32_t nReadTotalConstantMs = 0;
    uint32_t nWriteTotalMultiplierMs = 0;
    uint32_t nWriteTotalConstantMs = 0;
};

inline constexpr uint32_t kSerialUnsetLimitMs = 10000;

// One open port. The implementation owns the operating system's handle; destroying the object
// closes the port.
class ISerialDevice {
public:
    virtual ~ISerialDevice() = default;

    // Sizes of the driver's input and output queues (a hint; false when the port refuses it).
    virtual bool SetQueueSizes(uint32_t nInputBytes, uint32_t nOutputBytes) = 0;

    virtual bool GetLineSettings(SerialLineSettings* pSettings) = 0;
    virtual bool SetLineSettings(const SerialLineSettings& settings) = 0;

    virtual bool GetTimeouts(SerialTimeouts* pTimeouts) = 0;
    virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;

    // false: the call itself failed (the port is gone or broken). A time-out is not a failure:
    // the call returns true with the count of bytes that were written or read.
    virtual bool Write(const uint8_t* pData, uint32_t nBytes, uint32_t* pnWritten) = 0;
    virtual bool Read(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead) = 0;
};

// Opens COM ports by number, for reading and writing, not shared with another opener.
class ISerialDeviceOpener {
public:
    // Null when the port does not exist or cannot be opened.
    virtual std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) = 0;

protected:
    ~ISerialDeviceOpener() = default;
};
