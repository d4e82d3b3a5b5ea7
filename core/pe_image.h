#pragma once

// What a program needs to know about a library file that the system would not load: the kind of
// processor it was built for, and the libraries it imports. Read from the file's bytes alone
// (no code of it runs), which may be anything: a damaged file, or one made to mislead. Nothing
// is read outside the bytes handed in.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The machine field of the file header, for the kinds the updater is built for.
constexpr uint16_t kPeMachineX86 = 0x014C;
constexpr uint16_t kPeMachineX64 = 0x8664;

struct CPeImageFacts {
    uint16_t wMachine = 0;
    // The file names of the libraries in its import table, in the table's order (delay-loaded
    // ones are not there: the system loads those only when they are called).
    std::vector<std::string> imports;
};

// False when the bytes are no PE image (then facts is empty). A PE image whose import table
// cannot be read whole still gives its machine, and the names read before the damage.
bool ReadPeImageFacts(std::span<const uint8_t> image, CPeImageFacts& facts);
