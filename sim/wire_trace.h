#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The simulated display's record of what crossed the wire: one line per call, in call order.
class CWireTrace {
public:
    void Line(std::string line)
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

    static std::string Hex(const uint8_t* p, size_t n);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
