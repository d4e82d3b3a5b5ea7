#include "dispfw/mpsse_link.h"

#include "core/run_stop.h"
#include "wire/mpsse_opcodes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

void CMpsseLink::Queue(uint8_t b)
{
    // No sequence comes near the buffer's end; running past it would be a fault in this code,
    // and going on would send a truncated command stream to the flash.
    if (m_cmdLen >= Capacity())
        std::abort();
    m_cmdBuf[m_cmdLen++] = b;
}

D2xxStatus CMpsseLink::Send()
{
    uint32_t nWritten = 0;
    const D2xxStatus status =
        Call([&] { return m_d2xx.Write(m_hFtdi, m_cmdBuf.data(), m_cmdLen, &nWritten); });
    m_cmdLen = 0;
    return status;
}

bool CMpsseLink::ReadByte(uint8_t* pb)
{
    if (m_bDeviceLost)
        return false;
    uint8_t b = 0;
    uint32_t nRead = 0;
    const D2xxStatus status = Call([&] { return m_d2xx.Read(m_hFtdi, &b, 1, &nRead); });
    if (status != kD2xxOk || nRead != 1) {
        m_bDeviceLost = true;
        return false;
    }
    *pb = b;
    return true;
}

uint32_t CMpsseLink::ReadAnswers(uint8_t* pDst, uint32_t nCount)
{
    if (nCount == 0)
        return 0;
    if (m_bDeviceLost)
        return 0;
    uint32_t nRead = 0;
    const D2xxStatus status = Call([&] { return m_d2xx.Read(m_hFtdi, pDst, nCount, &nRead); });
    // A library that claims more than it was asked for is not believed past the buffer.
    nRead = std::min(nRead, nCount);
    if (status != kD2xxOk || nRead != nCount) {
        m_bDeviceLost = true;
        // An answer read by a failed call is not trusted either.
        if (status != kD2xxOk)
            nRead = 0;
    }
    return nRead;
}

D2xxStatus CMpsseLink::WaitForAnswer(uint32_t* pnBytes)
{
    *pnBytes = 0;
    if (m_bDeviceLost)
        return kD2xxIoError;
    const auto start = m_clock.Now();
    for (;;) {
        const D2xxStatus status = Call([&] { return m_d2xx.GetQueueStatus(m_hFtdi, pnBytes); });
        if (status != kD2xxOk)
            return status;
        if (*pnBytes != 0)
            return kD2xxOk;
        if (m_clock.Now() - start >= kAnswerWaitLimit) {
            m_bDeviceLost = true;
            return kD2xxIoError;
        }
        Pause(kAnswerPollInterval);
    }
}

bool CMpsseLink::Synchronise(uint8_t badCommand, uint32_t& status)
{
    Queue(badCommand);
    status |= Send();
    uint32_t nBytes = 0;
    if (status == 0) {
        status |= WaitForAnswer(&nBytes);
    } else {
        status |= Call([&] { return m_d2xx.GetQueueStatus(m_hFtdi, &nBytes); });
    }
    std::vector<uint8_t> answer(nBytes);
    uint32_t nRead = 0;
    if (nBytes != 0)
        status |= Call([&] { return m_d2xx.Read(m_hFtdi, answer.data(), nBytes, &nRead); });
    if (nRead > nBytes)
        nRead = nBytes;
    // The echo may sit behind the tail of an earlier answer; a 0xFA as the very last byte
    // read has nothing after it and is no echo.
    for (uint32_t i = 0; i + 1 < nRead; ++i) {
        if (answer[i] == kMpsseBadCommandEcho && answer[i + 1] == badCommand)
            return true;
    }
    return false;
}

uint32_t CMpsseLink::InitLink()
{
    m_cmdLen = 0;
    m_bDeviceLost = false;

    uint32_t status = 0;
    status |= Call([&] { return m_d2xx.ResetDevice(m_hFtdi); });

    uint32_t nStale = 0;
    status |= Call([&] { return m_d2xx.GetQueueStatus(m_hFtdi, &nStale); });
    if (status == 0 && nStale > 0) {
        // Whatever an earlier user left in the queue would be taken for the echo.
        std::vector<uint8_t> stale(nStale);
        uint32_t nRead = 0;
        Call([&] { return m_d2xx.Read(m_hFtdi, stale.data(), nStale, &nRead); });
    }

    status |= Call([&] { return m_d2xx.SetUSBParameters(m_hFtdi, 65536, 65535); });
    status |= Call([&] { return m_d2xx.SetChars(m_hFtdi, 0, 0, 0, 0); });
    status |= Call([&] { return m_d2xx.SetTimeouts(m_hFtdi, 0, 5000); });
    status |= Call([&] { return m_d2xx.SetLatencyTimer(m_hFtdi, 2); });
    status |= Call([&] { return m_d2xx.SetBitMode(m_hFtdi, 0x00, kD2xxBitModeReset); });
    status |= Call([&] { return m_d2xx.SetBitMode(m_hFtdi, 0x00, kD2xxBitModeMpsse); });
    if (status != 0)
        return status;

    Pause(std::chrono::milliseconds(50));

    // Two invalid commands, each of which the MPSSE must echo as 0xFA and the command, prove
    // that the engine is in step with the byte stream before any real command goes out.
    for (const uint8_t badCommand : {kMpsseSyncFirst, kMpsseSyncSecond}) {
        if (!Synchronise(badCommand, status))
            return kD2xxIoError;
    }

    Queue(kMpsseDivideBy5Off);
    Queue(kMpsseAdaptiveClockOff);
    Queue(kMpsseThreePhaseOn);
    status |= Send();

    // All pins inputs, then 60 MHz / ((1 + 74) * 2) = 400 kHz, which three-phase clocking
    // stretches to about 267 kHz on SCL.
    Queue(kMpsseSetLowByte);
    Queue(0x00);
    Queue(0x00);
    Queue(kMpsseClockDivisor);
    Queue(0x4A);
    Queue(0x00);
    status |= Send();

    Pause(std::chrono::milliseconds(20));
    Queue(kMpsseLoopbackOff);
    status |= Send();
    Pause(std::chrono::milliseconds(30));
    return status;
}

bool CMpsseLink::CloseLink()
{
    // A stopped run leaves the handle to its owner, who closes it once the run is gone.
    if (RunStopRequested())
        return false;
    m_d2xx.Close(m_hFtdi);
    return true;
}

bool CMpsseLink::Stopped()
{
    if (!RunStopRequested())
        return false;
    // The answers that the refused calls would have fetched never come: later reads fail
    // without waiting.
    m_bDeviceLost = true;
    return true;
}

void CMpsseLink::Pause(std::chrono::microseconds duration)
{
    if (!Stopped())
        m_clock.Sleep(duration);
}

uint8_t CMpsseLink::ReadLowPins(bool* pbOk)
{
    Queue(kMpsseSetLowByte);
    Queue(0x00);
    Queue(0x00);
    D2xxStatus status = Send();
    Queue(kMpsseReadLowByte);
    status |= Send();

    // Without the read command on its way no answer will come; waiting would only delay.
    uint32_t nBytes = 0;
    uint8_t pins = kLowPinsUnknown;
    const bool bOk = status == kD2xxOk && WaitForAnswer(&nBytes) == kD2xxOk && ReadByte(&pins);
    if (!bOk)
        pins = kLowPinsUnknown;
    if (pbOk)
        *pbOk = bOk;
    return pins;
}

bool CMpsseLink::IsInput4Low()
{
    return (ReadLowPins() & 0x10) == 0;
}

bool CMpsseLink::IsInput5High()
{
    return (ReadLowPins() & 0x20) != 0;
}
