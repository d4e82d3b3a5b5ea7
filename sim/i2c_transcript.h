#pragma once

#include "sim/mpsse_engine.h"

#include <cstdint>
#include <string>
#include <vector>

// What happened on the simulated I2C bus, decoded from the SCL and SDA wires alone (not from
// the bytes the host sent): one line per transaction from its START to its STOP, as
//
//   S 94+ 60+ B9+ P                 a register write, every byte acknowledged
//   S 94+ 75+ Sr 95+ 3C- P          a register read: repeated start, the byte read, a NACK
//
// A byte is two hex digits followed by its ninth bit: "+" when SDA was low (acknowledge), "-"
// when high. Bits left over when a START or STOP cuts a byte short show as "?" and their count.
// Two ways of driving the bus that put the same bits on it give the same transcript.
class CI2cTranscript final : public IMpsseLineObserver {
public:
    void OnLines(bool bScl, bool bSda) override;

    // Finished transactions, and the one under way if any (without its STOP).
    std::vector<std::string> Lines() const;
    // Writes Lines() to a file, one per line; false when the file cannot be written.
    bool SaveTo(const std::string& path) const;

private:
    void CutBits();
    void Append(const std::string& text);

    bool m_bScl = true;
    bool m_bSda = true;
    bool m_bPending = false; // SCL is high on a bit not yet taken
    bool m_bPendingSda = false;
    uint32_t m_bits = 0;
    int m_nBits = 0;
    std::string m_current;
    std::vector<std::string> m_lines;
};
