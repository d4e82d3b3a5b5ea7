#pragma once

#include "platform/clock.h"
#include "platform/d2xx.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The bytes a channel's chip has sent that the caller has not read yet, and the D2XX read on
// top of them: a read waits for its bytes up to its read time-out, or, with none set, up to
// the wait limit, after which it fails rather than hand over a short answer as a whole one.
class CFtdiReceiveQueue {
public:
    // Bytes kept for the caller beyond which the queue stops taking more from the chip.
    static constexpr size_t kLimit = 1u << 20;
    // One transfer never waits less than this, so that a read close to its deadline does not
    // give up on an answer that is already on its way; nor longer than the maximum.
    static constexpr uint32_t kMinTransferWaitMs = 50;
    static constexpr uint32_t kMaxTransferWaitMs = 5000;

    // One read from the chip that waits at most nWaitMs for it to answer and appends what came
    // to rx. Returns the number of bytes appended (0 when the chip had nothing), or -1 when
    // the transfer failed.
    using PullFn = std::function<int(std::vector<uint8_t>& rx, uint32_t nWaitMs)>;

    // Waits are measured on clock, so that a simulated chip's virtual time bounds them.
    explicit CFtdiReceiveQueue(uint32_t nReadWaitLimitMs = kD2xxReadWaitLimitMs,
                               IClock& clock = CSystemClock::Instance())
        : m_nReadWaitLimitMs(nReadWaitLimitMs), m_clock(clock)
    {}

    // Takes what the chip has sent so far (one transfer) unless the queue is full.
    D2xxStatus Fill(const PullFn& pull);

    // Hands over up to nToRead bytes, waiting for them as above; nReadTimeoutMs 0 means none
    // set. Bytes beyond nToRead stay queued.
    D2xxStatus Read(const PullFn& pull, uint32_t nReadTimeoutMs, uint8_t* pBuffer, uint32_t nToRead,
                    uint32_t* pnRead);

    size_t Size() const { return m_rx.size(); }
    void Clear() { m_rx.clear(); }

private:
    int Pull(const PullFn& pull, uint32_t nWaitMs);

    uint32_t m_nReadWaitLimitMs;
    IClock& m_clock;
    std::vector<uint8_t> m_rx;
};
