#pragma once

#include "platform/d2xx.h"
#include "sim/mpsse_engine.h"
#include "sim/virtual_clock.h"

#include <cstdint>
#include <deque>
#include <vector>

// One channel of the simulated FT2232H bridge as the D2XX library shows it: its settings, its
// receive queue, and, on the display's first channel, the MPSSE engine behind it. Answers
// reach the receive queue when a send-immediate pushes them or when the latency timer runs
// out; a USB write costs one round trip on the virtual clock, and the bits its commands clock
// cost their time on the bus.
class CSimFtdiChannel {
public:
    // The FT2232H's buffers of a channel, each way. A write larger than the transmit buffer is
    // taken in pieces, each after the engine has emptied the buffer, and answers beyond the
    // receive buffer wait for the host to fetch the ones before them: each further piece costs
    // one more round trip.
    static constexpr uint32_t kChipBufferSize = 4096;

    CSimFtdiChannel(CVirtualClock& clock, CMpsseEngine* pMpsse, int64_t nRoundTripUs);

    // Bytes that arrived before anyone opened the channel.
    void InjectReceived(const std::vector<uint8_t>& bytes);
    // A silent chip runs the commands but its answers never reach the host.
    void SetSilent(bool bSilent) { m_bSilent = bSilent; }

    void Reset() { ++m_nResets; }
    uint32_t QueueCount() const;
    // Waits on the virtual clock until nToRead bytes are there, the read time-out passes (then
    // kD2xxOk with what came), or, with no time-out set, the read wait limit passes (then
    // kD2xxIoError).
    D2xxStatus Read(uint8_t* pBuffer, uint32_t nToRead, uint32_t* pnRead);
    // One bulk read as the chip answers it, for a host that keeps its own receive queue: it
    // comes back when answers have arrived or at the next latency tick, never later than
    // nWaitMs, and appends what arrived to rx. Returns the number of bytes appended.
    int TakeArrived(std::vector<uint8_t>& rx, uint32_t nWaitMs);
    D2xxStatus Write(const uint8_t* pData, uint32_t nCount);
    void SetUsbParameters(uint32_t nIn, uint32_t nOut)
    {
        m_nInTransferSize = nIn;
        m_nOutTransferSize = nOut;
    }
    void SetChars(uint8_t cEvent, uint8_t bEventOn, uint8_t cError, uint8_t bErrorOn)
    {
        m_chars = {cEvent, bEventOn, cError, bErrorOn};
    }
    void SetTimeouts(uint32_t nReadMs, uint32_t nWriteMs)
    {
        m_nReadTimeoutMs = nReadMs;
        m_nWriteTimeoutMs = nWriteMs;
    }
    void SetLatencyTimer(uint8_t nMs) { m_nLatencyMs = nMs; }
    void SetBitMode(uint8_t nMask, uint8_t nMode);

    uint8_t BitMode() const { return m_nBitMode; }
    uint8_t BitModeMask() const { return m_nBitModeMask; }
    uint8_t LatencyMs() const { return m_nLatencyMs; }
    uint32_t ReadTimeoutMs() const { return m_nReadTimeoutMs; }
    uint32_t WriteTimeoutMs() const { return m_nWriteTimeoutMs; }
    uint32_t InTransferSize() const { return m_nInTransferSize; }
    uint32_t OutTransferSize() const { return m_nOutTransferSize; }
    std::vector<uint8_t> Chars() const { return m_chars; }
    uint32_t Resets() const { return m_nResets; }
    uint64_t UsbWrites() const { return m_nUsbWrites; }
    // Writes that did not fit the transmit buffer, and writes whose answers did not fit the
    // receive buffer.
    uint64_t OversizeWrites() const { return m_nOversizeWrites; }
    uint64_t OversizeAnswers() const { return m_nOversizeAnswers; }
    // The largest write and the most answers of one write so far.
    uint32_t LargestWrite() const { return m_nLargestWrite; }
    uint32_t MostAnswers() const { return m_nMostAnswers; }

private:
    struct Received {
        uint8_t b;
        int64_t nArrivalUs;
    };
    int64_t Now() const { return m_clock.Now().count(); }

    CVirtualClock& m_clock;
    CMpsseEngine* m_pMpsse;
    int64_t m_nRoundTripUs;
    std::deque<Received> m_rx;
    std::vector<uint8_t> m_answers;
    bool m_bSilent = false;
    uint8_t m_nBitMode = kD2xxBitModeReset;
    uint8_t m_nBitModeMask = 0;
    uint8_t m_nLatencyMs = 16;
    uint32_t m_nReadTimeoutMs = 0;
    uint32_t m_nWriteTimeoutMs = 0;
    uint32_t m_nInTransferSize = 4096;
    uint32_t m_nOutTransferSize = 4096;
    std::vector<uint8_t> m_chars;
    uint32_t m_nResets = 0;
    uint64_t m_nUsbWrites = 0;
    uint64_t m_nOversizeWrites = 0;
    uint64_t m_nOversizeAnswers = 0;
    uint32_t m_nLargestWrite = 0;
    uint32_t m_nMostAnswers = 0;
};
