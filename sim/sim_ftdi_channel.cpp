/*
 * Simulates one D2XX channel on a virtual clock, with no real waiting. Write charges a round trip,
 * plus one more for each extra chip-buffer piece. In MPSSE mode it runs the engine and queues each
 * answer byte with the time it arrives. Read and TakeArrived advance the clock to when the wanted
 * bytes arrive, or to a limit, and then pop whatever has arrived by then. The receive queue is
 * kept in nondecreasing arrival order, and QueueCount and Read rely on that.
 */
#include "sim/sim_ftdi_channel.h"

#include <algorithm>
#include <chrono>

CSimFtdiChannel::CSimFtdiChannel(CVirtualClock& clock, CMpsseEngine* pMpsse, int64_t nRoundTripUs)
    : m_clock(clock), m_pMpsse(pMpsse), m_nRoundTripUs(nRoundTripUs)
{}

void CSimFtdiChannel::InjectReceived(const std::vector<uint8_t>& bytes)
{
    for (const uint8_t b : bytes)
        m_rx.push_back({b, Now()});
}

uint32_t CSimFtdiChannel::QueueCount() const
{
    const int64_t now = Now();
    uint32_t n = 0;
    // Since arrivals never decrease, the first byte still in the future ends the count.
    for (const Received& r : m_rx) {
        if (r.nArrivalUs > now)
            break;
        ++n;
    }
    return n;
}

D2xxStatus CSimFtdiChannel::Read(uint8_t* pBuffer, uint32_t nToRead, uint32_t* pnRead)
{
    *pnRead = 0;
    if (nToRead == 0)
        return kD2xxOk;
    const int64_t nLimitMs = m_nReadTimeoutMs != 0 ? m_nReadTimeoutMs : kD2xxReadWaitLimitMs;
    const int64_t deadline = Now() + nLimitMs * 1000;
    // Arrival times only grow, so the wanted bytes are all there once the last one is.
    int64_t until = deadline;
    // Example: nToRead 3 with queued arrivals at 10, 20 and 40 µs waits only until 20 µs, if that
    // is before the deadline. With too few bytes queued, the wait runs to the deadline.
    if (m_rx.size() >= nToRead)
        until = std::min(deadline, m_rx[nToRead - 1].nArrivalUs);
    if (until > Now())
        m_clock.Advance(std::chrono::microseconds(until - Now()));

    const uint32_t nReady = std::min(QueueCount(), nToRead);
    for (uint32_t i = 0; i < nReady; ++i) {
        pBuffer[i] = m_rx.front().b;
        m_rx.pop_front();
    }
    *pnRead = nReady;
    if (nReady == nToRead || m_nReadTimeoutMs != 0)
        return kD2xxOk;
    return kD2xxIoError;
}

int CSimFtdiChannel::TakeArrived(std::vector<uint8_t>& rx, uint32_t nWaitMs)
{
    const int64_t now = Now();
    const int64_t nWaitUs = int64_t{nWaitMs} * 1000;
    // Wait at most nWaitMs or one latency tick, whichever is shorter, with the tick at least 1 ms;
    // latency 16 and nWaitMs 5 gives 5 ms.
    int64_t until =
        now + std::min<int64_t>(nWaitUs, int64_t{std::max<uint8_t>(m_nLatencyMs, 1)} * 1000);
    // If the first queued byte arrives within nWaitMs, return at its arrival instead; a byte
    // already there means no wait.
    if (!m_rx.empty() && m_rx.front().nArrivalUs <= now + nWaitUs)
        until = std::max(now, m_rx.front().nArrivalUs);
    if (until > now)
        m_clock.Advance(std::chrono::microseconds(until - now));
    int n = 0;
    while (!m_rx.empty() && m_rx.front().nArrivalUs <= until) {
        rx.push_back(m_rx.front().b);
        m_rx.pop_front();
        ++n;
    }
    return n;
}

D2xxStatus CSimFtdiChannel::Write(const uint8_t* pData, uint32_t nCount)
{
    ++m_nUsbWrites;
    m_nLargestWrite = std::max(m_nLargestWrite, nCount);
    m_clock.Advance(std::chrono::microseconds(m_nRoundTripUs));
    if (m_pMpsse == nullptr || m_nBitMode != kD2xxBitModeMpsse)
        return kD2xxOk; // nothing listens on the channel's other modes here
    if (nCount > kChipBufferSize) {
        ++m_nOversizeWrites;
        // Example: 9000 bytes gives 8999 / 4096 = 2 more pieces, so 2 more round trips. 4096 bytes
        // costs none, and 4097 bytes costs one.
        const int64_t nMorePieces = (nCount - 1) / kChipBufferSize;
        m_clock.Advance(std::chrono::microseconds(nMorePieces * m_nRoundTripUs));
    }

    // m_answers is reused for each write. nFlushed is the number of leading answers that a
    // send-immediate pushed out.
    m_answers.clear();
    size_t nFlushed = 0;
    m_pMpsse->Run(pData, nCount, m_answers, nFlushed);
    const auto nAnswers = static_cast<uint32_t>(m_answers.size());
    m_nMostAnswers = std::max(m_nMostAnswers, nAnswers);
    if (nAnswers > kChipBufferSize) {
        ++m_nOversizeAnswers;
        const int64_t nMorePieces = (nAnswers - 1) / kChipBufferSize;
        m_clock.Advance(std::chrono::microseconds(nMorePieces * m_nRoundTripUs));
    }
    // A silent chip still charges all the time above but drops the answers.
    if (m_bSilent)
        return kD2xxOk;
    const int64_t now = Now();
    // What a send-immediate pushed out comes back with this round trip; the rest waits in
    // the chip until its latency timer runs out.
    for (size_t i = 0; i < m_answers.size(); ++i) {
        // Clamping to the last queued arrival keeps the queue sorted: an answer flushed now cannot
        // overtake answers from an earlier write that still wait on the latency timer.
        const int64_t nArrival = i < nFlushed ? now : now + int64_t{m_nLatencyMs} * 1000;
        m_rx.push_back(
            {m_answers[i], std::max(nArrival, m_rx.empty() ? 0 : m_rx.back().nArrivalUs)});
    }
    return kD2xxOk;
}

void CSimFtdiChannel::SetBitMode(uint8_t nMask, uint8_t nMode)
{
    m_nBitModeMask = nMask;
    m_nBitMode = nMode;
    // Only the reset mode also resets the engine; the mask and mode are stored for every mode.
    if (m_pMpsse != nullptr && nMode == kD2xxBitModeReset)
        m_pMpsse->Reset();
}
