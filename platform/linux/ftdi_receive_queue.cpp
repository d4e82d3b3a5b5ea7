#include "platform/linux/ftdi_receive_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The chip answers every bulk read at least once per latency period, so an empty answer costs
// a round trip. Should one come back at once, this pause keeps the wait from spinning.
constexpr auto kEmptyPullPause = std::chrono::microseconds(500);

} // namespace

int CFtdiReceiveQueue::Pull(const PullFn& pull, uint32_t nWaitMs)
{
    if (m_rx.size() >= kLimit)
        return 0;
    const size_t nBefore = m_rx.size();
    const int n = pull(m_rx, std::clamp(nWaitMs, kMinTransferWaitMs, kMaxTransferWaitMs));
    // Whatever the pull says, only what is in the queue counts.
    if (n < 0) {
        m_rx.resize(nBefore);
        return -1;
    }
    return static_cast<int>(m_rx.size() - nBefore);
}

D2xxStatus CFtdiReceiveQueue::Fill(const PullFn& pull)
{
    return Pull(pull, kMinTransferWaitMs) < 0 ? kD2xxIoError : kD2xxOk;
}

D2xxStatus CFtdiReceiveQueue::Read(const PullFn& pull, uint32_t nReadTimeoutMs, uint8_t* pBuffer,
                                   uint32_t nToRead, uint32_t* pnRead)
{
    const uint32_t nLimitMs = nReadTimeoutMs != 0 ? nReadTimeoutMs : m_nReadWaitLimitMs;
    const auto deadline = m_clock.Now() + std::chrono::milliseconds(nLimitMs);
    D2xxStatus status = kD2xxOk;
    while (m_rx.size() < nToRead) {
        const auto now = m_clock.Now();
        if (now >= deadline)
            break;
        const auto nLeftMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int n = Pull(pull, static_cast<uint32_t>(std::min<int64_t>(nLeftMs, UINT32_MAX)));
        if (n < 0) {
            status = kD2xxIoError;
            break;
        }
        if (n == 0 && m_clock.Now() - now < std::chrono::milliseconds(1))
            m_clock.Sleep(kEmptyPullPause);
    }

    const size_t nTaken = std::min<size_t>(m_rx.size(), nToRead);
    if (nTaken > 0)
        std::memcpy(pBuffer, m_rx.data(), nTaken);
    m_rx.erase(m_rx.begin(), m_rx.begin() + static_cast<std::ptrdiff_t>(nTaken));
    *pnRead = static_cast<uint32_t>(nTaken);
    // Without a read time-out D2XX would wait for ever; a read cut short by the limit is an
    // error, so that nobody takes the missing bytes for an answer.
    if (status == kD2xxOk && nTaken < nToRead && nReadTimeoutMs == 0)
        status = kD2xxIoError;
    return status;
}
