/*
 * Answers a simulated display's version query: Receive buffers incoming bytes, takes out each
 * complete 9-byte query in order, counts it and picks its reply. A scripted reply wins if one is
 * set; otherwise ReplyFor builds the normal frame with BuildReply and alters it for the active
 * fault. The fault's count falls by one per query, whether the reply is scripted or not, unless
 * the count is kAlways.
 */
#include "sim/sim_version_protocol.h"

#include <algorithm>
#include <iterator>

namespace {

// Receive matches this byte for byte anywhere in the stream, and bytes before a match are dropped
// unanswered.
constexpr uint8_t kVersionQuery[9] = {0x59, 0x07, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF, 0x0B};
constexpr uint8_t kGarbage[] = {0x00, 0x13, 0x7F, 0xFE, 0x59, 0x02, 0xA5, 0x3C};
constexpr uint8_t kReplyAccepted = 0x41;
// What a cut-off reply keeps: start, length, constant, direction, command, reply code and
// payload length, with neither payload nor checksum behind them.
constexpr size_t kPartialReplyBytes = 7;
constexpr uint8_t kReplyRefused = 0x4E;
// A frame's length byte counts the payload plus this.
constexpr size_t kFrameOverhead = 6;

// A reply frame: start, length, constant 1, direction 1 (reply), command 3, reply code,
// payload length, payload, checksum over everything after the start byte.
std::vector<uint8_t> BuildReply(uint8_t nReplyCode, const std::vector<uint8_t>& payload)
{
    // For the default 8-byte text the length byte is 14 and the whole frame is 16 bytes: 7 header
    // bytes, 8 payload bytes and 1 checksum.
    const uint8_t header[] = {0x59,
                              static_cast<uint8_t>(payload.size() + kFrameOverhead),
                              0x01,
                              0x01,
                              0x03,
                              nReplyCode,
                              static_cast<uint8_t>(payload.size())};
    std::vector<uint8_t> frame;
    frame.reserve(sizeof(header) + payload.size() + 1);
    for (uint8_t b : header)
        frame.push_back(b);
    for (uint8_t b : payload)
        frame.push_back(b);
    uint8_t nSum = 0;
    // The sum is taken modulo 256 through the uint8_t wrap; for the refused frame,
    // 0x07+0x01+0x01+0x03+0x4E+0x01+0x00 gives 0x5B.
    for (size_t i = 1; i < frame.size(); ++i)
        nSum = static_cast<uint8_t>(nSum + frame[i]);
    // The checksum must stay the last byte, because CorruptChecksum alters frame.back().
    frame.push_back(nSum);
    return frame;
}

} // namespace

void CSimVersionProtocol::SetVersionText(const std::string& text)
{
    // At most 249 bytes are kept, so payload plus 6 still fits the length byte (249 + 6 = 255).
    m_versionText = text.substr(0, 255 - kFrameOverhead);
}

void CSimVersionProtocol::SetFault(ESimSerialFault fault, uint32_t nTimes)
{
    m_fault = fault;
    // A new call replaces any earlier fault and count, and nTimes 0 turns the fault off at once.
    m_nFaultTimes = nTimes;
}

std::vector<CSimVersionProtocol::Reply> CSimVersionProtocol::Receive(const uint8_t* pData,
                                                                     size_t nBytes)
{
    m_input.insert(m_input.end(), pData, pData + nBytes);
    std::vector<Reply> replies;
    for (;;) {
        auto it = std::search(m_input.begin(), m_input.end(), std::begin(kVersionQuery),
                              std::end(kVersionQuery));
        // With 20 bytes held and no match, the first 12 bytes go and the last 8 stay.
        if (it == m_input.end()) {
            // Keep only what could still begin a query.
            if (m_input.size() >= sizeof(kVersionQuery))
                m_input.erase(m_input.begin(), m_input.end() - (sizeof(kVersionQuery) - 1));
            return replies;
        }
        m_input.erase(m_input.begin(), it + sizeof(kVersionQuery));
        ++m_nQueries;

        ESimSerialFault fault = ESimSerialFault::None;
        // After SetFault(Refuse, 2), the first two queries are refused and the third is answered
        // normally.
        if (m_nFaultTimes != 0) {
            fault = m_fault;
            if (m_nFaultTimes != kAlways)
                --m_nFaultTimes;
        }
        if (!m_scriptedReply.empty())
            replies.push_back(Reply{m_scriptedReply, false});
        else
            replies.push_back(Reply{ReplyFor(fault), fault == ESimSerialFault::LateReply});
    }
}

std::vector<uint8_t> CSimVersionProtocol::ReplyFor(ESimSerialFault fault) const
{
    const std::vector<uint8_t> text(m_versionText.begin(), m_versionText.end());
    switch (fault) {
    case ESimSerialFault::Refuse:
        return BuildReply(kReplyRefused, {0x00});
    case ESimSerialFault::CorruptChecksum: {
        std::vector<uint8_t> frame = BuildReply(kReplyAccepted, text);
        frame.back() = static_cast<uint8_t>(frame.back() + 1);
        return frame;
    }
    case ESimSerialFault::Silence:
        // Receive still records a Reply with empty bytes for this query.
        return {};
    case ESimSerialFault::Garbage:
        return std::vector<uint8_t>(std::begin(kGarbage), std::end(kGarbage));
    case ESimSerialFault::Partial: {
        std::vector<uint8_t> frame = BuildReply(kReplyAccepted, text);
        // The header is always 7 bytes, so this keeps exactly the header and drops payload and
        // checksum.
        frame.resize(std::min(frame.size(), kPartialReplyBytes));
        return frame;
    }
    case ESimSerialFault::LateReply:
    case ESimSerialFault::None:
        break;
    }
    return BuildReply(kReplyAccepted, text);
}
