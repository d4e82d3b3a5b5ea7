#pragma once

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "sim/sim_version_protocol.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CWireTrace;

// A pause in the middle of a reply: after its first nAfterBytes bytes the display stops sending
// for the given time.
struct SimReplyPause {
    size_t nAfterBytes;
    std::chrono::microseconds pause;
};

// The COM port of the simulated display's second FTDI channel, with the display's controller on
// the other end: it answers the version query with its version text (sim_version_protocol.h).
// This is the line: the port's settings and time-outs, and when each byte arrives. It exists
// under one port number and opens once at a time. Time is that of the clock it is given: bytes take
// their time on the line at 38400 baud, and a read waits out its time-out on that clock, so with a
// virtual clock a one-second limit passes at once and still shows as one second.
// The responder must outlive every port it has opened.
class CSimSerialResponder final : public ISerialDeviceOpener {
public:
    static constexpr uint32_t kDefaultPortNumber = 3;
    static constexpr uint32_t kAlways = CSimVersionProtocol::kAlways;
    // How long the display takes to answer a query, and to answer it late.
    static constexpr std::chrono::microseconds kDefaultReplyLatency{2000};
    static constexpr std::chrono::microseconds kDefaultLateReplyDelay{1500000};

    explicit CSimSerialResponder(IClock& clock, uint32_t nPortNumber = kDefaultPortNumber);
    ~CSimSerialResponder();
    CSimSerialResponder(const CSimSerialResponder&) = delete;
    CSimSerialResponder& operator=(const CSimSerialResponder&) = delete;

    std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) override;

    // The text of an accepted reply, sent as its payload (default "01.04.00").
    void SetVersionText(const std::string& text);
    // The fault applies to the next nTimes queries, then the display answers normally again.
    void SetFault(ESimSerialFault fault, uint32_t nTimes = kAlways);
    // Every query is answered with exactly these bytes (the fault and version text no longer
    // apply); empty bytes restore the normal answer.
    void SetReplyBytes(std::vector<uint8_t> reply);
    // Time from the end of a query to the first byte of its reply.
    void SetReplyLatency(std::chrono::microseconds latency);
    void SetLateReplyDelay(std::chrono::microseconds delay);
    // Pauses inside every reply (none by default).
    void SetReplyPauses(std::vector<SimReplyPause> pauses);
    // The nByte-th byte of every reply (from 1) comes down the line with one data bit flipped,
    // which its parity bit gives away; 0: none. A port that checks parity replaces the byte
    // with its error character where it is told to, and fails the read that meets it when it
    // aborts on errors; otherwise the host reads the byte as it came.
    void SetParityErrorByte(size_t nByte);
    // An unplugged port does not open, and calls on an open one fail.
    void SetPlugged(bool bPlugged);
    void SetTrace(CWireTrace* pTrace);

    uint32_t PortNumber() const { return m_nPortNumber; }
    bool IsOpen() const;
    // Every version query the display has received, and every byte the host has written.
    uint32_t QueryCount() const;
    std::vector<uint8_t> Received() const;
    SerialLineSettings LineSettings() const;
    SerialTimeouts Timeouts() const;
    std::chrono::microseconds LateReplyDelay() const;

    // Transmit time of one byte at 38400 baud with a start, a parity and a stop bit.
    static constexpr std::chrono::microseconds kByteTime{11 * 1000000 / 38400};

private:
    friend class CSimSerialDevice;

    struct PendingByte {
        std::chrono::microseconds arrival;
        uint8_t value;
        bool bParityError = false;
    };

    void Closed();
    bool DeviceSetQueueSizes(uint32_t nInput, uint32_t nOutput);
    bool DeviceGetLineSettings(SerialLineSettings* pSettings);
    bool DeviceSetLineSettings(const SerialLineSettings& settings);
    bool DeviceGetTimeouts(SerialTimeouts* pTimeouts);
    bool DeviceSetTimeouts(const SerialTimeouts& timeouts);
    bool DeviceWrite(const uint8_t* pData, uint32_t nBytes, uint32_t* pnWritten);
    bool DeviceRead(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead);

    bool LineMatches() const;
    // Puts a reply on the line to the host, behind whatever is still on its way.
    void SendReply(const CSimVersionProtocol::Reply& reply, std::chrono::microseconds now);
    void TraceLine(const std::string& line);

    IClock& m_clock;
    const uint32_t m_nPortNumber;

    mutable std::mutex m_mutex;
    bool m_bOpen = false;
    bool m_bPlugged = true;
    CSimVersionProtocol m_protocol;
    std::chrono::microseconds m_replyLatency = kDefaultReplyLatency;
    std::chrono::microseconds m_lateReplyDelay = kDefaultLateReplyDelay;
    std::vector<SimReplyPause> m_replyPauses;
    size_t m_nParityErrorByte = 0;
    SerialLineSettings m_lineSettings;
    SerialTimeouts m_timeouts;
    std::vector<uint8_t> m_received; // every host byte
    std::deque<PendingByte> m_toHost;
    CWireTrace* m_pTrace = nullptr;
};
