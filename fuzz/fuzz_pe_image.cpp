// The machine and the imported libraries of a library file the system would not load, read from
// any bytes: nothing is read beyond them (the sanitizers see to it), and each name handed back
// stands whole in them, ended by its NUL, as the system would look for it.

#include "core/pe_image.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CPeImageFacts facts;
    if (!ReadPeImageFacts({pData, nSize}, facts)) {
        FUZZ_CHECK(facts.wMachine == 0 && facts.imports.empty());
        return 0;
    }
    FUZZ_CHECK(facts.imports.size() <= 1024);
    const std::string_view bytes(reinterpret_cast<const char*>(pData), nSize);
    for (const std::string& name : facts.imports) {
        FUZZ_CHECK(!name.empty() && name.size() <= 260);
        FUZZ_CHECK(name.find('\0') == std::string::npos);
        FUZZ_CHECK(bytes.find(std::string_view(name.c_str(), name.size() + 1)) !=
                   std::string_view::npos);
    }
    return 0;
}
