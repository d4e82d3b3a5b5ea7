/*
 * Simulates a serial port with the display's controller behind it, serving ISerialDevice calls
 * through a thin device object that forwards each call to the responder. A host write is held for
 * its line time on the injected clock, recorded, and, when the line settings match the display's,
 * fed to the version protocol; each reply becomes per-byte arrival times in m_toHost. A read takes
 * the bytes whose arrival time has passed and sleeps on the clock until the next byte or its
 * time-out. One mutex guards all state, but it is released around every clock sleep so
 * configuration and other calls proceed meanwhile.
 */
#include "sim/sim_serial_responder.h"

#include "sim/wire_trace.h"

#include <algorithm>

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The open port as the host holds it; every call goes to the responder.
class CSimSerialDevice final : public ISerialDevice {
public:
    explicit CSimSerialDevice(CSimSerialResponder& responder) : m_responder(responder) {}
    // Dropping the device marks the port closed, which is what lets Open succeed again.
    ~CSimSerialDevice() override { m_responder.Closed(); }

    bool SetQueueSizes(uint32_t nInputBytes, uint32_t nOutputBytes) override
    {
        return m_responder.DeviceSetQueueSizes(nInputBytes, nOutputBytes);
    }
    bool GetLineSettings(SerialLineSettings* pSettings) override
    {
        return m_responder.DeviceGetLineSettings(pSettings);
    }
    bool SetLineSettings(const SerialLineSettings& settings) override
    {
        return m_responder.DeviceSetLineSettings(settings);
    }
    bool GetTimeouts(SerialTimeouts* pTimeouts) override
    {
        return m_responder.DeviceGetTimeouts(pTimeouts);
    }
    bool SetTimeouts(const SerialTimeouts& timeouts) override
    {
        return m_responder.DeviceSetTimeouts(timeouts);
    }
    bool Write(const uint8_t* pData, uint32_t nBytes, uint32_t* pnWritten) override
    {
        return m_responder.DeviceWrite(pData, nBytes, pnWritten);
    }
    bool Read(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead) override
    {
        return m_responder.DeviceRead(pData, nBytes, pnRead);
    }

private:
    CSimSerialResponder& m_responder;
};

CSimSerialResponder::CSimSerialResponder(IClock& clock, uint32_t nPortNumber)
    : m_clock(clock), m_nPortNumber(nPortNumber)
{
    // What a freshly plugged-in port reports before anyone configures it.
    m_lineSettings.nBaudRate = 9600;
    m_lineSettings.nDataBits = 8;
    m_lineSettings.bBinary = true;
    m_lineSettings.dtrControl = ESerialDtrControl::Enable;
    m_lineSettings.rtsControl = ESerialRtsControl::Enable;
    m_lineSettings.bTxContinueOnXoff = true;
    m_lineSettings.nXonLimit = 2048;
    m_lineSettings.nXoffLimit = 512;
    m_lineSettings.chXon = 0x11;
    m_lineSettings.chXoff = 0x13;
}

CSimSerialResponder::~CSimSerialResponder() = default;

std::unique_ptr<ISerialDevice> CSimSerialResponder::Open(uint32_t nPortNumber)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Fails for a different port number, an unplugged port, or a second open while one device is
    // still alive.
    if (nPortNumber != m_nPortNumber || !m_bPlugged || m_bOpen) {
        TraceLine("serial open " + std::to_string(nPortNumber) + " failed");
        return nullptr;
    }
    m_bOpen = true;
    // Nothing is waiting on a port that has just been opened.
    m_toHost.clear();
    // A query half-received before the last close would otherwise join with the next host's bytes.
    m_protocol.ForgetPartialQuery();
    TraceLine("serial open " + std::to_string(nPortNumber));
    return std::make_unique<CSimSerialDevice>(*this);
}

void CSimSerialResponder::SetVersionText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_protocol.SetVersionText(text);
}

void CSimSerialResponder::SetFault(ESimSerialFault fault, uint32_t nTimes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_protocol.SetFault(fault, nTimes);
}

void CSimSerialResponder::SetReplyBytes(std::vector<uint8_t> reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_protocol.SetReplyBytes(std::move(reply));
}

void CSimSerialResponder::SetReplyLatency(microseconds latency)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative durations are clamped to zero, so a reply is never scheduled before the query
    // ended.
    m_replyLatency = std::max(latency, microseconds(0));
}

void CSimSerialResponder::SetLateReplyDelay(microseconds delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lateReplyDelay = std::max(delay, microseconds(0));
}

void CSimSerialResponder::SetReplyPauses(std::vector<SimReplyPause> pauses)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyPauses = std::move(pauses);
}

void CSimSerialResponder::SetParityErrorByte(size_t nByte)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nParityErrorByte = nByte;
}

void CSimSerialResponder::SetPlugged(bool bPlugged)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPlugged = bPlugged;
    // Unplugging loses replies still on the line; written bytes already in m_received stay.
    if (!bPlugged)
        m_toHost.clear();
}

void CSimSerialResponder::SetTrace(CWireTrace* pTrace)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pTrace = pTrace;
}

bool CSimSerialResponder::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
}

uint32_t CSimSerialResponder::QueryCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocol.QueryCount();
}

std::vector<uint8_t> CSimSerialResponder::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

SerialLineSettings CSimSerialResponder::LineSettings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineSettings;
}

SerialTimeouts CSimSerialResponder::Timeouts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeouts;
}

microseconds CSimSerialResponder::LateReplyDelay() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lateReplyDelay;
}

void CSimSerialResponder::Closed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = false;
    TraceLine("serial close");
}

bool CSimSerialResponder::DeviceSetQueueSizes(uint32_t nInput, uint32_t nOutput)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Any nonzero sizes are accepted; the sizes themselves are not stored.
    return m_bPlugged && nInput > 0 && nOutput > 0;
}

bool CSimSerialResponder::DeviceGetLineSettings(SerialLineSettings* pSettings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPlugged || !pSettings)
        return false;
    *pSettings = m_lineSettings;
    return true;
}

bool CSimSerialResponder::DeviceSetLineSettings(const SerialLineSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bridge refuses what its UART cannot do, as a driver would.
    if (!m_bPlugged || settings.nBaudRate == 0 || settings.nDataBits < 7 || settings.nDataBits > 8)
        return false;
    m_lineSettings = settings;
    return true;
}

bool CSimSerialResponder::DeviceGetTimeouts(SerialTimeouts* pTimeouts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPlugged || !pTimeouts)
        return false;
    *pTimeouts = m_timeouts;
    return true;
}

bool CSimSerialResponder::DeviceSetTimeouts(const SerialTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bPlugged)
        return false;
    m_timeouts = timeouts;
    return true;
}

bool CSimSerialResponder::DeviceWrite(const uint8_t* pData, uint32_t nBytes, uint32_t* pnWritten)
{
    // The written count is zeroed first so every failure path reports nothing sent.
    if (pnWritten)
        *pnWritten = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bPlugged || (!pData && nBytes != 0))
            return false;
        TraceLine("serial write " + CWireTrace::Hex(pData, nBytes));
    }
    // The bytes take their time on the line before the display has them.
    m_clock.Sleep(kByteTime * nBytes);

    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked again because the port may have been unplugged while the bytes were on the line; the
    // count then stays 0.
    if (!m_bPlugged)
        return false;
    // Every written byte is recorded, whether or not the display can make sense of it.
    m_received.insert(m_received.end(), pData, pData + nBytes);
    // A display on other line settings sees only noise.
    if (LineMatches()) {
        const microseconds now = m_clock.Now();
        // All replies share one now, taken after the write's line time, so latency counts from the
        // end of the query.
        for (const CSimVersionProtocol::Reply& reply : m_protocol.Receive(pData, nBytes))
            SendReply(reply, now);
    }
    if (pnWritten)
        *pnWritten = nBytes;
    return true;
}

bool CSimSerialResponder::DeviceRead(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead)
{
    if (pnRead)
        *pnRead = 0;
    // Checked before the lock; a null buffer with zero length is a valid empty read.
    if (!pData && nBytes != 0)
        return false;

    SerialTimeouts timeouts;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bPlugged)
            return false;
        timeouts = m_timeouts;
    }
    // A read always ends: with no total limit set it still gives up after the unset limit.
    const microseconds start = m_clock.Now();
    // The product is taken in 64 bits so a large multiplier times a large count cannot wrap;
    // multiplier 10 ms, 4 bytes and constant 100 ms give a 140 ms deadline.
    const uint64_t nTotalMs = static_cast<uint64_t>(timeouts.nReadTotalMultiplierMs) * nBytes +
                              timeouts.nReadTotalConstantMs;
    const microseconds deadline =
        start + milliseconds(nTotalMs != 0 ? static_cast<int64_t>(nTotalMs) : kSerialUnsetLimitMs);

    uint32_t nRead = 0;
    // Arrival time of the last byte taken, for the interval limit.
    microseconds lastByte{};
    while (nRead < nBytes) {
        const microseconds now = m_clock.Now();
        microseconds next = microseconds::max();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_bPlugged)
                return false;
            // Bytes still in flight stay queued; only the head is tested, since SendReply keeps
            // arrivals in nondecreasing order.
            while (nRead < nBytes && !m_toHost.empty() && m_toHost.front().arrival <= now) {
                const PendingByte byte = m_toHost.front();
                m_toHost.pop_front();
                lastByte = byte.arrival;
                uint8_t value = byte.value;
                // Parity errors count only when the host enabled parity checking; aborting ends
                // the read with false and the byte consumed, otherwise the error character may
                // replace it.
                if (byte.bParityError && m_lineSettings.bParityCheck) {
                    if (m_lineSettings.bAbortOnError) {
                        TraceLine("serial read failed: parity error");
                        return false;
                    }
                    if (m_lineSettings.bErrorCharReplace)
                        value = m_lineSettings.chError;
                }
                pData[nRead++] = value;
            }
            if (!m_toHost.empty())
                next = m_toHost.front().arrival;
        }
        if (nRead == nBytes)
            break;
        microseconds wake = deadline;
        // The interval limit runs from the last byte's arrival and only once a byte has come; with
        // a 20 ms interval and a byte at 5 ms, the read wakes by 25 ms.
        if (timeouts.nReadIntervalMs != 0 && nRead > 0)
            wake = std::min(wake, lastByte + milliseconds(timeouts.nReadIntervalMs));
        // The next byte lands before the limit: sleep until it arrives and take it on the next
        // pass.
        if (next <= wake) {
            m_clock.Sleep(next - now);
            continue;
        }
        // Nothing more arrives before the limit: wait it out and report what came.
        m_clock.Sleep(wake - now);
        // Reaching a limit is not an error: the call returns true with the partial count.
        break;
    }

    if (pnRead)
        *pnRead = nRead;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock is retaken only for tracing, since TraceLine reads m_pTrace.
    TraceLine("serial read " + std::to_string(nRead) + " " + CWireTrace::Hex(pData, nRead));
    return true;
}

bool CSimSerialResponder::LineMatches() const
{
    return m_lineSettings.nBaudRate == 38400 && m_lineSettings.nDataBits == 8 &&
           m_lineSettings.parity == ESerialParity::Even &&
           m_lineSettings.stopBits == ESerialStopBits::One;
}

void CSimSerialResponder::SendReply(const CSimVersionProtocol::Reply& reply, microseconds now)
{
    microseconds arrival = now + (reply.bLate ? m_lateReplyDelay : m_replyLatency);
    // Replies leave the display one after another on the one line.
    if (!m_toHost.empty())
        arrival = std::max(arrival, m_toHost.back().arrival);
    // Each byte arrives one byte time after the previous, plus any pause set at its index; with
    // latency 2000 µs, now 0, an empty queue and a 500 µs pause after 1 byte, bytes arrive at
    // 2286, 3072 and 3358 µs.
    for (size_t i = 0; i < reply.bytes.size(); ++i) {
        for (const SimReplyPause& pause : m_replyPauses) {
            if (pause.nAfterBytes == i)
                arrival += std::max(pause.pause, microseconds(0));
        }
        arrival += kByteTime;
        // m_nParityErrorByte counts from 1, so 0 never matches and 2 marks the second byte.
        const bool bParityError = i + 1 == m_nParityErrorByte;
        const uint8_t value =
            bParityError ? static_cast<uint8_t>(reply.bytes[i] ^ 0x01) : reply.bytes[i];
        m_toHost.push_back({arrival, value, bParityError});
    }
}

void CSimSerialResponder::TraceLine(const std::string& line)
{
    // Every caller holds m_mutex; nothing is written when no trace was set.
    if (m_pTrace)
        m_pTrace->Line(line);
}
