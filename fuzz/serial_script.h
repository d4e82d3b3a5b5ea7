#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the serial target's scripted port does, as one input:
//
//   byte 0   bits 0-1: further attempts after a failed exchange (0 to 3)
//            bits 2-4: number of pauses that follow (0 to 7)
//            bits 5-7: the call of the port that fails (ESerialCall; 0 for none)
//   byte 1   which call of that kind fails, counted from 0; that one and every later one
//   3 bytes per pause: the index of the reply byte it delays, the delay in ms (low, high)
//   the rest: the bytes the display sends, in the order they come on the line
//
// Missing header bytes count as 0, so every input is a script.

enum class ESerialCall : uint8_t {
    None = 0,
    QueueSizes,
    GetLine,
    SetLine,
    GetTimeouts,
    SetTimeouts,
    Write,
    Read,
};

struct SerialPause {
    uint8_t nIndex = 0;    // the byte it comes before
    uint16_t nDelayMs = 0; // how long the line stays quiet before it
};

struct SerialScript {
    uint32_t nRetries = 0;
    ESerialCall failingCall = ESerialCall::None;
    uint8_t nFailingFrom = 0;
    std::vector<SerialPause> pauses;
    std::vector<uint8_t> reply;
};

inline SerialScript DecodeSerialScript(const uint8_t* pData, size_t nSize)
{
    SerialScript script;
    size_t i = 0;
    auto next = [&]() -> uint8_t { return i < nSize ? pData[i++] : 0; };
    const uint8_t nHeader = next();
    script.nRetries = nHeader & 0x03;
    const size_t nPauses = (nHeader >> 2) & 0x07;
    script.failingCall = static_cast<ESerialCall>(nHeader >> 5);
    script.nFailingFrom = next();
    for (size_t k = 0; k < nPauses; ++k) {
        SerialPause pause;
        pause.nIndex = next();
        const uint8_t nLow = next();
        pause.nDelayMs = static_cast<uint16_t>(nLow | (next() << 8));
        script.pauses.push_back(pause);
    }
    if (i < nSize)
        script.reply.assign(pData + i, pData + nSize);
    return script;
}

inline std::vector<uint8_t> EncodeSerialScript(const SerialScript& script)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>((script.nRetries & 0x03) | (script.pauses.size() << 2) |
                                       (static_cast<uint8_t>(script.failingCall) << 5)));
    out.push_back(script.nFailingFrom);
    for (const SerialPause& pause : script.pauses) {
        out.push_back(pause.nIndex);
        out.push_back(static_cast<uint8_t>(pause.nDelayMs));
        out.push_back(static_cast<uint8_t>(pause.nDelayMs >> 8));
    }
    out.insert(out.end(), script.reply.begin(), script.reply.end());
    return out;
}
