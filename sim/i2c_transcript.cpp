#include "sim/i2c_transcript.h"

#include <cstdio>
#include <memory>

void CI2cTranscript::Append(const std::string& text)
{
    if (!m_current.empty())
        m_current += ' ';
    m_current += text;
}

void CI2cTranscript::CutBits()
{
    if (m_nBits != 0)
        Append("?" + std::to_string(m_nBits));
    m_bits = 0;
    m_nBits = 0;
}

void CI2cTranscript::OnLines(bool bScl, bool bSda)
{
    if (bScl == m_bScl && bSda == m_bSda)
        return;
    if (m_bScl && bScl) {
        // SDA moved while SCL stayed high: a START when it fell, a STOP when it rose. The
        // clock pulse it happened in carried no bit.
        m_bPending = false;
        CutBits();
        if (m_bSda && !bSda) {
            Append(m_current.empty() ? "S" : "Sr");
        } else {
            Append("P");
            m_lines.push_back(std::move(m_current));
            m_current.clear();
        }
    } else if (!m_bScl && bScl) {
        // Data is valid while SCL is high; the bit counts once SCL falls again without a START
        // or STOP in between (the rising edge before a repeated start or a stop is none).
        m_bPending = true;
        m_bPendingSda = bSda;
    } else if (m_bScl && !bScl && m_bPending) {
        m_bPending = false;
        m_bits = m_bits << 1 | (m_bPendingSda ? 1u : 0u);
        if (++m_nBits == 9) {
            char text[4];
            std::snprintf(text, sizeof text, "%02X%c", (m_bits >> 1) & 0xFFu,
                          (m_bits & 1u) != 0 ? '-' : '+');
            Append(text);
            m_bits = 0;
            m_nBits = 0;
        }
    }
    m_bScl = bScl;
    m_bSda = bSda;
}

std::vector<std::string> CI2cTranscript::Lines() const
{
    std::vector<std::string> lines = m_lines;
    if (!m_current.empty() || m_nBits != 0) {
        std::string current = m_current;
        if (m_nBits != 0)
            current += (current.empty() ? "?" : " ?") + std::to_string(m_nBits);
        lines.push_back(current);
    }
    return lines;
}

bool CI2cTranscript::SaveTo(const std::string& path) const
{
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file)
        return false;
    for (const std::string& line : Lines()) {
        if (std::fprintf(file.get(), "%s\n", line.c_str()) < 0)
            return false;
    }
    return std::fflush(file.get()) == 0;
}
