/*
 * Records each D2XX call as one trace line once it has returned, and writes trace lines to a file
 * under a mutex, flushing each one so the record reaches the disk as it happens.
 */
#include "platform/tracing_d2xx.h"

D2xxStatus CTracingD2xx::Around(const CCall& call)
{
    // The call runs first, so the line can describe its outcome and carry its status.
    const D2xxStatus status = call();
    std::string line = call.Describe(status);
    if (status != kD2xxOk)
        line += " status=" + std::to_string(status);
    m_sink.Line(std::move(line));
    return status;
}

bool CTraceFile::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.reset(std::fopen(path.c_str(), "wb"));
    m_bGood = m_file != nullptr;
    return m_bGood;
}

void CTraceFile::Line(std::string line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return;
    line.push_back('\n');
    // A failed write or flush only clears m_bGood; the file stays open and later lines are still
    // tried.
    if (std::fwrite(line.data(), 1, line.size(), m_file.get()) != line.size() ||
        std::fflush(m_file.get()) != 0)
        m_bGood = false;
}
