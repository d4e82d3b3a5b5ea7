#pragma once

#include <string>
#include <vector>

// An I2C transcript (sim/i2c_transcript.h) without the reads of the two registers that polls
// read (96 and 111): how often a poll asks before its condition holds depends on how long each
// ask takes, and so on the link mode. Every other transaction stays, in order.
inline std::vector<std::string> WithoutPollReads(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.rfind("S 94+ 60+ Sr 95+ ", 0) != 0 && line.rfind("S 94+ 6F+ Sr 95+ ", 0) != 0)
            kept.push_back(line);
    }
    return kept;
}
