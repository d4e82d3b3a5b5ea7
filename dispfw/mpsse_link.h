#pragma once

#include "platform/clock.h"
#include "platform/d2xx.h"

#include <array>
#include <chrono>
#include <cstdint>

// How the link groups the I2C layer's bus transactions into USB transfers. Both modes put the
// same bits on SCL and SDA.
enum class ELinkMode {
    // Every byte on the bus is a round trip of its own: its commands, a send-immediate, and a
    // read of its one answer byte (an acknowledge, or the byte read).
    kExact,
    // A whole register access (or a page burst, or a few reads of a poll) is one command
    // stream: its answers are sampled into the chip's read queue, one send-immediate pushes
    // them out, and one read fetches them all.
    kFast,
};

// The MPSSE link over the display's first FTDI channel: the channel's handle and the queue of
// command bytes for the next send. One link exists at a time; it is one object so that a test
// starts from a clean link. The link never opens or chooses a device: it is bound to the
// handle that the device object opened.
class CMpsseLink {
public:
    // The exact mode's queue: no sequence of it comes near this between two sends.
    static constexpr uint32_t kCmdBufSize = 1024;
    // The fast mode's queue: the FT2232H's transmit buffer of a channel, so that the chip takes
    // a whole stream at once and its engine never waits for USB in the middle of a transaction.
    static constexpr uint32_t kFastCmdBufSize = 4096;
    // Answers that the fast mode lets one stream ask for: the chip's receive buffer.
    static constexpr uint32_t kFastAnswerLimit = 4096;

    // How long the link waits for an answer that the chip announces through its receive
    // queue (a synchronisation echo, a pin read) before it counts the device as silent.
    static constexpr std::chrono::milliseconds kAnswerWaitLimit{2000};
    // Pause between two looks at an empty receive queue.
    static constexpr std::chrono::microseconds kAnswerPollInterval{1000};

    // Value ReadLowPins reports when no pin byte arrived: status input 4 high and status
    // input 5 low, so that neither IsInput4Low nor IsInput5High sees its wanted level.
    static constexpr uint8_t kLowPinsUnknown = 0x10;

    CMpsseLink(ID2xxChannel& d2xx, IClock& clock) : m_d2xx(d2xx), m_clock(clock) {}
    CMpsseLink(const CMpsseLink&) = delete;
    CMpsseLink& operator=(const CMpsseLink&) = delete;

    // Binds the link to an open channel.
    void Bind(D2xxHandle hFtdi) { m_hFtdi = hFtdi; }

    // The exact mode is the default; the mode may change only while nothing is queued.
    void SetMode(ELinkMode mode) { m_mode = mode; }
    ELinkMode Mode() const { return m_mode; }
    bool IsFast() const { return m_mode == ELinkMode::kFast; }

    // Puts the channel into MPSSE mode: 0, the OR of the D2XX statuses met, or 4 when a
    // synchronisation echo is missing.
    uint32_t InitLink();
    // Closes the channel; its handle must not be used again by anyone. False when it was left
    // open: a stopped run closes nothing.
    bool CloseLink();

    // Levels of the low data byte (SCL and SDA released first). With pbOk it tells whether
    // the byte came from the chip; otherwise kLowPinsUnknown is returned.
    uint8_t ReadLowPins(bool* pbOk = nullptr);
    bool IsInput4Low();
    bool IsInput5High();

    // Queue primitives of the I2C layer.
    void Queue(uint8_t b);
    // Bytes that may still be queued before the next send.
    uint32_t Room() const { return Capacity() - m_cmdLen; }
    // One D2XX write of the queued bytes; the queue is empty afterwards whatever the outcome.
    D2xxStatus Send();
    // One D2XX read of one answer byte. False when it did not arrive; *pb is then left as is.
    // Once an answer is missing the stream of answers is out of step with the commands, so
    // the link counts the device as lost and fails later answer reads without waiting.
    bool ReadByte(uint8_t* pb);

    // One D2XX read of nCount answer bytes into pDst: how many arrived (their order is the
    // commands'). Once fewer arrive than asked for the stream of answers is out of step, and
    // the link counts the device as lost, as ReadByte does.
    uint32_t ReadAnswers(uint8_t* pDst, uint32_t nCount);

    bool IsDeviceLost() const { return m_bDeviceLost; }
    uint32_t QueuedLength() const { return m_cmdLen; }
    D2xxHandle Handle() const { return m_hFtdi; }
    ID2xxChannel& D2xx() { return m_d2xx; }
    IClock& Clock() { return m_clock; }

    // Sleeps on the link's clock, unless the run on this thread has been stopped. Every D2XX
    // call of the link is refused the same way (kD2xxIoError, nothing reaches the library),
    // so that a stopped run is off the device within the call it was making.
    void Pause(std::chrono::microseconds duration);

private:
    // Waits until the receive queue holds at least one byte; status of the wait (4 when the
    // chip stayed silent for kAnswerWaitLimit) and the count seen.
    D2xxStatus WaitForAnswer(uint32_t* pnBytes);
    // Sends one invalid command and looks for its echo; D2XX statuses go into status.
    bool Synchronise(uint8_t badCommand, uint32_t& status);

    uint32_t Capacity() const { return IsFast() ? kFastCmdBufSize : kCmdBufSize; }

    // True when the run on this thread has been stopped; counts the device as lost then.
    bool Stopped();
    template <typename F> D2xxStatus Call(F call) { return Stopped() ? kD2xxIoError : call(); }

    ID2xxChannel& m_d2xx;
    IClock& m_clock;
    D2xxHandle m_hFtdi = nullptr;
    ELinkMode m_mode = ELinkMode::kExact;
    std::array<uint8_t, kFastCmdBufSize> m_cmdBuf{};
    uint32_t m_cmdLen = 0;
    bool m_bDeviceLost = false;
};
