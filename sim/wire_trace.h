#pragma once

#include "platform/trace_sink.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The simulated display's record of what crossed the wire: one line per call, in call order.
// The D2XX calls reach it through CTracingD2xx, the serial port and the FX3 write their own.
class CWireTrace final : public ITraceSink {
public:
    void Line(std::string line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    // Writes the lines to a file, one per line; false when the file cannot be written.
    bool SaveTo(const std::string& path) const;

    // Bytes as every trace line shows them: lowercase hex, no separators.
    static std::string Hex(const uint8_t* p, size_t n);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
