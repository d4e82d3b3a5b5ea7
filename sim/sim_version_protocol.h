#pragma once

// The display controller's side of the version query on its serial line: it picks the 9-byte
// query out of whatever the host sends and makes the reply frame with the version text, or
// what an injected fault puts in its place. Timing and the line itself are the port's
// (sim_serial_responder.h); this class is guarded by its owner.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the simulated display does with a version query instead of answering it.
enum class ESimSerialFault {
    None,
    Refuse,          // answers 'N' with a one-byte payload
    CorruptChecksum, // the accepted reply with its checksum byte off by one
    Silence,         // no answer at all
    LateReply,       // the accepted reply, after the port's late-reply delay
    Garbage,         // bytes that are no frame
    Partial,         // the accepted reply cut off after its header: the line then goes quiet
};

class CSimVersionProtocol {
public:
    static constexpr uint32_t kAlways = UINT32_MAX;

    // One query's answer: the bytes the display sends back, and whether they come late.
    struct Reply {
        std::vector<uint8_t> bytes;
        bool bLate = false;
    };

    // The text of an accepted reply, sent as its payload (default "01.04.00"); cut to what a
    // frame's length byte can count.
    void SetVersionText(const std::string& text);
    // The fault applies to the next nTimes queries, then the display answers normally again.
    void SetFault(ESimSerialFault fault, uint32_t nTimes);
    // Every query is answered with exactly these bytes (the fault and version text no longer
    // apply); empty bytes restore the normal answer.
    void SetReplyBytes(std::vector<uint8_t> reply) { m_scriptedReply = std::move(reply); }

    // Takes bytes the display received on a line it understands, and answers every query that
    // is now complete, in order.
    std::vector<Reply> Receive(const uint8_t* pData, size_t nBytes);
    // Forgets a query begun before the port was opened again.
    void ForgetPartialQuery() { m_input.clear(); }

    uint32_t QueryCount() const { return m_nQueries; }

private:
    std::vector<uint8_t> ReplyFor(ESimSerialFault fault) const;

    std::string m_versionText = "01.04.00";
    ESimSerialFault m_fault = ESimSerialFault::None;
    uint32_t m_nFaultTimes = 0;
    std::vector<uint8_t> m_scriptedReply;
    std::vector<uint8_t> m_input; // received bytes not yet taken as a query
    uint32_t m_nQueries = 0;
};
