#pragma once

#include "platform/serial_device.h"
#include "sim/sim_serial_responder.h"
#include "sim/sim_version_protocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// The simulated display's controller on a pseudo-terminal, a serial line the simulator does not
// own (vqd-sim serve-serial, the umockdev testbed's ttyUSB): the version protocol's replies to
// the bytes that came, each due after the display's reply latency (or its late delay) and never
// before the reply ahead of it, since they leave the display one after another on one line.
class CSimPtyReplies {
public:
    using Clock = std::chrono::steady_clock;

    // protocol must outlive this object.
    explicit CSimPtyReplies(CSimVersionProtocol& protocol) : m_protocol(protocol) {}

    // The display's line is 38400 baud, 8 data bits, even parity, one stop bit. A
    // pseudo-terminal keeps the speed and stop bits a program sets, but always carries 8 bits
    // without parity, so those two are all it can tell; on other settings the display sees only
    // noise.
    static bool LineMatches(const SerialLineSettings& settings)
    {
        return settings.nBaudRate == 38400 && settings.stopBits == ESerialStopBits::One;
    }

    // Bytes from the program at now; returns how many replies they brought.
    size_t Receive(const uint8_t* pData, size_t nLength, Clock::time_point now)
    {
        size_t nReplies = 0;
        for (CSimVersionProtocol::Reply& reply : m_protocol.Receive(pData, nLength)) {
            Clock::time_point due = now + (reply.bLate ? CSimSerialResponder::kDefaultLateReplyDelay
                                                       : CSimSerialResponder::kDefaultReplyLatency);
            if (!m_replies.empty() && m_replies.back().due > due)
                due = m_replies.back().due;
            m_replies.push_back({due, std::move(reply.bytes)});
            ++nReplies;
        }
        return nReplies;
    }

    // When the next reply is due; none when nothing waits.
    std::optional<Clock::time_point> NextDue() const
    {
        if (m_replies.empty())
            return std::nullopt;
        return m_replies.front().due;
    }

    // The next reply once it is due at now, taken off the line.
    std::optional<std::vector<uint8_t>> TakeDue(Clock::time_point now)
    {
        if (m_replies.empty() || m_replies.front().due > now)
            return std::nullopt;
        std::vector<uint8_t> bytes = std::move(m_replies.front().bytes);
        m_replies.pop_front();
        return bytes;
    }

    // The program went: what it has not read yet is dropped, as a port opened afresh has
    // nothing waiting on it.
    void Drop() { m_replies.clear(); }

private:
    struct Scheduled {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    CSimVersionProtocol& m_protocol;
    std::deque<Scheduled> m_replies;
};
