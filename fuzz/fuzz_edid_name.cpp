// The monitor's product name from the EDID a DRM connector publishes, on any bytes.

#include "fuzz/fuzz_check.h"
#include "platform/linux/edid_product_name.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // Exactly the input on the heap: a read past it is caught by AddressSanitizer.
    const std::unique_ptr<uint8_t[]> edid(new uint8_t[nSize == 0 ? 1 : nSize]);
    std::copy_n(pData, nSize, edid.get());

    const std::optional<std::string> name =
        ReadEdidProductName(std::span<const uint8_t>(edid.get(), nSize));
    if (!name)
        return 0;
    FUZZ_CHECK(nSize >= kEdidBlockSize);
    // A name is a descriptor's text up to its end mark: 1 to 13 bytes of the block, without the
    // mark itself.
    FUZZ_CHECK(!name->empty() && name->size() <= 13);
    FUZZ_CHECK(name->find('\n') == std::string::npos);
    const auto* pName = reinterpret_cast<const uint8_t*>(name->data());
    FUZZ_CHECK(std::search(edid.get(), edid.get() + kEdidBlockSize, pName, pName + name->size()) !=
               edid.get() + kEdidBlockSize);
    // Only a block whose bytes sum to 0 names a monitor.
    uint8_t nSum = 0;
    for (size_t i = 0; i < kEdidBlockSize; ++i)
        nSum = static_cast<uint8_t>(nSum + edid[i]);
    FUZZ_CHECK(nSum == 0);
    return 0;
}
