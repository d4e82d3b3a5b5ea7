#include "sim/wire_trace.h"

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
    return std::fflush(file.get()) == 0;
}

std::string CWireTrace::Hex(const uint8_t* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0F]);
    }
    return out;
}
