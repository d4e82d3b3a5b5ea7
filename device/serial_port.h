#pragma once

#include "platform/serial_device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Exchange statuses of the serial link.
inline constexpr int32_t kSerialOk = 0;
inline constexpr int32_t kSerialIoFailed = -2; // a call of the port failed
inline constexpr int32_t kSerialNoReply = -3;  // no byte within the first-byte limit
inline constexpr int32_t kSerialBadReply = -4; // no length in time, bad frame, or not a version
inline constexpr int32_t kSerialRefused = -5;  // the display refused the query

// Frame check results; the reply check adds 5 to 8.
inline constexpr uint32_t kFrameValid = 0;
inline constexpr uint32_t kFrameShort = 1;
inline constexpr uint32_t kFrameBadLength = 2;
inline constexpr uint32_t kFrameBadStart = 3;
inline constexpr uint32_t kFrameBadConstant = 4;
inline constexpr uint32_t kFrameBadDirection = 5;
inline constexpr uint32_t kFrameBadCommand = 6;
inline constexpr uint32_t kFrameNotAccepted = 7;
inline constexpr uint32_t kFrameBadVersionLength = 8;
inline constexpr uint32_t kFrameBadChecksum = 9;

inline constexpr uint8_t kSerialStartByte = 0x59;     // 'Y'
inline constexpr uint8_t kSerialReplyAccepted = 0x41; // 'A'
inline constexpr uint8_t kSerialReplyRefused = 0x4E;  // 'N'

// The display's version text as the link hands it back: 8 or 9 payload bytes, an 8-byte text
// followed by a zero byte.
inline constexpr size_t kVersionTextSize = 9;
using VersionText = uint8_t[kVersionTextSize];

// The COM port of the display's second FTDI channel, over which its controller answers the
// version query. Opened with fixed line settings on construction; closed by Close or on
// destruction.
class CSerialPort {
public:
    // Opens the port and configures it; IsOpen() tells whether that worked.
    CSerialPort(ISerialDeviceOpener& opener, uint32_t nPortNumber, uint32_t nRetries);
    ~CSerialPort() = default;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    bool IsOpen() const { return m_hPort != nullptr; }
    void Close();

    // One exchange and up to m_nRetries more while it fails; the status of the last one.
    // abVersion is written only on success.
    int32_t QueryVersion(VersionText& abVersion);

    // One request and one reply.
    int32_t Transact(VersionText& abVersion);
    // Reads one frame within the time limits: 0, or -2, -3, -4.
    int32_t ReceiveFrame(std::vector<uint8_t>& frame);

    static uint32_t CheckFrame(const uint8_t* pFrame, size_t nSize);
    static uint32_t ParseVersionReply(const uint8_t* pFrame, size_t nSize, VersionText& abVersion);

    static constexpr uint8_t kVersionRequest[9] = {0x59, 0x07, 0x01, 0x00, 0x03,
                                                   0x00, 0x01, 0xFF, 0x0B};
    static constexpr uint32_t kFirstByteLimitMs = 1000;
    static constexpr uint32_t kLengthPollMs = 50;
    static constexpr uint32_t kReplyBudgetMs = 5000;
    static constexpr uint32_t kQueueSize = 256;

private:
    static bool IsRefusal(const std::vector<uint8_t>& frame);

    std::unique_ptr<ISerialDevice> m_hPort; // null while the port is not open
    uint32_t m_nRetries = 0;
};
