#include "core/parse_number.h"
#include "tools/image_tool/command.h"
#include "tools/image_tool/image_files.h"

#include <cstdio>

namespace {

constexpr const char* kUsage =
    "sample SIZE OUT [SEED]  write SIZE deterministic sample bytes (stand-in for a release)";

// splitmix64: fixed-width arithmetic only, so every platform and compiler makes the same
// bytes from the same seed, and the bytes are far from uniform runs that could hide a
// block-order or offset fault.
uint64_t NextRandom(uint64_t& nState)
{
    uint64_t z = (nState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int Sample(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return Usage(kUsage);
    uint64_t nSize = 0;
    if (!ParseNumber(args[0], nSize) || nSize == 0 || nSize > kMaxImageFileSize)
        return BadInput("SIZE must be a number from 1 to " + std::to_string(kMaxImageFileSize));
    uint64_t nSeed = 1;
    if (args.size() == 3 && !ParseNumber(args[2], nSeed))
        return BadInput("SEED must be a decimal number");

    std::vector<uint8_t> bytes(static_cast<size_t>(nSize));
    uint64_t nState = nSeed;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t nWord = NextRandom(nState);
        for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            bytes[i + k] = static_cast<uint8_t>(nWord >> (8 * k));
    }
    std::string strError;
    if (!WriteFileReplacing(args[1], bytes.data(), bytes.size(), strError))
        return BadInput(strError);
    return kExitOk;
}

const CImageToolCommand kSample("sample", kUsage, Sample);

} // namespace
