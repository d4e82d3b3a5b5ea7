/*
 * Splits the bytes written to an MPSSE channel into commands and turns each into one line of text.
 * DecodeMpsseCommands walks the buffer and asks MpsseCommandLength how long the command at the
 * current position is. When all of its bytes are present, Describe names it: data shifts go to
 * DescribeShift, and the rest are spelled out here or through CommandName. A command that runs
 * past the end of the buffer is reported as cut, and the walk stops there.
 */
#include "wire/mpsse_decoder.h"

#include "wire/mpsse_opcodes.h"

#include <cstdio>

namespace {

std::string HexByte(uint8_t v)
{
    // "0x%02x" writes at most four characters plus the terminator, so eight bytes is enough.
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", v);
    return text;
}

std::string HexBytes(const uint8_t* p, size_t n)
{
    // Two lowercase digits per byte with no separators; for example, {0x12, 0xAB} becomes "12ab".
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0F]);
    }
    return out;
}

const char* ShiftName(uint8_t op)
{
    const bool bWrite = (op & kMpsseShiftWrite) != 0;
    const bool bRead = (op & kMpsseShiftRead) != 0;
    // Callers pass only data shifts, so at least one of the two bits is set and "shift-in" means a
    // read alone.
    return bWrite && bRead ? "shift-out-in" : bWrite ? "shift-out" : "shift-in";
}

// The name of a command that takes no arguments or whose arguments are read elsewhere; null for
// an opcode the engine does not know.
const char* CommandName(uint8_t op)
{
    if (IsMpsseDataShift(op))
        return ShiftName(op);
    switch (op) {
    case kMpsseSetLowByte:
        return "set-low-byte";
    case kMpsseReadLowByte:
        return "read-low-byte";
    case kMpsseSetHighByte:
        return "set-high-byte";
    case kMpsseReadHighByte:
        return "read-high-byte";
    case kMpsseLoopbackOn:
        return "loopback-on";
    case kMpsseLoopbackOff:
        return "loopback-off";
    case kMpsseClockDivisor:
        return "clock-divisor";
    case kMpsseSendImmediate:
        return "send-immediate";
    case kMpsseDivideBy5Off:
        return "divide-by-5-off";
    case kMpsseDivideBy5On:
        return "divide-by-5-on";
    case kMpsseThreePhaseOn:
        return "three-phase-on";
    case kMpsseThreePhaseOff:
        return "three-phase-off";
    case kMpsseAdaptiveClockOn:
        return "adaptive-clock-on";
    case kMpsseAdaptiveClockOff:
        return "adaptive-clock-off";
    default:
        return nullptr;
    }
}

// A whole data shift: cmd holds every byte MpsseCommandLength asked for.
std::string DescribeShift(const uint8_t* cmd, size_t nLength)
{
    const uint8_t op = cmd[0];
    const bool bBits = (op & kMpsseShiftBits) != 0;
    const bool bWrite = (op & kMpsseShiftWrite) != 0;
    const bool bRead = (op & kMpsseShiftRead) != 0;
    std::string text = ShiftName(op);
    // The engine clocks the low three bits of a bit count, and a byte count of 0 is one byte.
    if (bBits)
        text += " bits=" + std::to_string((cmd[1] & 0x07) + 1);
    else
        text += " bytes=" + std::to_string((size_t{cmd[1]} | size_t{cmd[2]} << 8) + 1);
    text += (op & kMpsseShiftLsbFirst) != 0 ? " lsb-first" : " msb-first";
    if (bWrite)
        text += (op & kMpsseShiftOutFalling) != 0 ? " out=falling" : " out=rising";
    if (bRead)
        text += (op & kMpsseShiftInFalling) != 0 ? " in=falling" : " in=rising";
    if (bWrite) {
        // The header is the opcode plus one count byte for bits or two for bytes. For example,
        // 0x11 0x01 0x00 has nLength 5, so it shows bytes=2 and two data bytes.
        const size_t nHeader = bBits ? 2 : 3;
        text += " data=" + HexBytes(cmd + nHeader, nLength - nHeader);
    }
    return text;
}

// A whole command: cmd holds every byte MpsseCommandLength asked for.
std::string Describe(const uint8_t* cmd, size_t nLength)
{
    const uint8_t op = cmd[0];
    if (IsMpsseDataShift(op))
        return DescribeShift(cmd, nLength);
    switch (op) {
    case kMpsseSetLowByte:
    case kMpsseSetHighByte:
        return std::string(CommandName(op)) + " value=" + HexByte(cmd[1]) +
               " direction=" + HexByte(cmd[2]);
    case kMpsseClockDivisor:
        // The divisor is little-endian: 0x05 0x00 gives 5.
        return "clock-divisor " + std::to_string(cmd[1] | cmd[2] << 8);
    // Sync opcodes have no entry in CommandName, so without this case they would read as unknown.
    case kMpsseSyncFirst:
    case kMpsseSyncSecond:
        return "sync " + HexByte(op);
    default:
        break;
    }
    const char* pszName = CommandName(op);
    return pszName != nullptr ? std::string(pszName) : "unknown " + HexByte(op);
}

} // namespace

size_t MpsseCommandLength(const uint8_t* p, size_t n)
{
    const uint8_t op = p[0];
    if (IsMpsseDataShift(op)) {
        const bool bBits = (op & kMpsseShiftBits) != 0;
        const bool bWrite = (op & kMpsseShiftWrite) != 0;
        // A bit shift is the opcode and one count byte, plus one data byte when it writes.
        if (bBits)
            return bWrite ? 3 : 2;
        // A byte shift that only reads carries no data. When fewer than 3 bytes are present the
        // count cannot be read yet, so 3 is returned, which exceeds n.
        if (!bWrite || n < 3)
            return 3;
        // For example, 0x11 0xFF 0x00 clocks 256 bytes, for 259 in all.
        return 3 + (size_t{p[1]} | size_t{p[2]} << 8) + 1;
    }
    switch (op) {
    case kMpsseSetLowByte:
    case kMpsseSetHighByte:
    case kMpsseClockDivisor:
        return 3;
    default:
        // Every other opcode, known or not, takes one byte, so an unknown byte is described alone
        // and the walk goes on at the next.
        return 1;
    }
}

std::vector<std::string> DecodeMpsseCommands(const uint8_t* p, size_t n)
{
    std::vector<std::string> commands;
    // A null pointer gives an empty list, as does n of 0.
    if (p == nullptr)
        return commands;
    size_t pos = 0;
    while (pos < n) {
        const size_t nLeft = n - pos;
        const size_t nLength = MpsseCommandLength(p + pos, nLeft);
        if (nLength > nLeft) {
            const uint8_t op = p[pos];
            // Only a byte shift that writes has a length of its own, and a cut one of fewer than
            // 3 bytes has not told it yet.
            const bool bLengthUnknown = IsMpsseDataShift(op) && (op & kMpsseShiftBits) == 0 &&
                                        (op & kMpsseShiftWrite) != 0 && nLeft < 3;
            // Only shifts, set-low-byte, set-high-byte and clock-divisor are longer than one byte,
            // and CommandName names all of them, so the name here is never null.
            commands.push_back(
                "cut " + std::string(CommandName(op)) + ": " + std::to_string(nLeft) + " of " +
                (bLengthUnknown ? "at least " : "") + std::to_string(nLength) + " bytes");
            // The remaining bytes belong to the cut command, so nothing after it can be decoded.
            break;
        }
        commands.push_back(Describe(p + pos, nLength));
        pos += nLength;
    }
    return commands;
}
