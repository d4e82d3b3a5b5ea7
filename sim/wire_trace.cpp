/*
 * Writes the collected trace lines to a file, and formats bytes with the D2XX tracer's hex helper
 * so that all trace lines share one form.
 */
#include "sim/wire_trace.h"

#include "platform/tracing_d2xx.h"

#include <cstdio>
#include <memory>

bool CWireTrace::SaveTo(const std::string& path) const
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    for (const std::string& line : Lines()) {
        if (std::fputs(line.c_str(), file.get()) < 0 || std::fputc('\n', file.get()) < 0)
            return false;
    }
    // Flushing reports a write failure that fputs did not show.
    return std::fflush(file.get()) == 0;
}

std::string CWireTrace::Hex(const uint8_t* p, size_t n)
{
    return CTracingD2xx::Hex(p, n);
}
