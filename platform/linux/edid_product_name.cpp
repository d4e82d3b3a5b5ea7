#include "platform/linux/edid_product_name.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<uint8_t, 8> kEdidHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The four 18-byte descriptors of the base block start here.
constexpr std::array<size_t, 4> kDescriptorOffsets = {54, 72, 90, 108};
constexpr size_t kDescriptorSize = 18;
constexpr size_t kDescriptorTextOffset = 5;
constexpr size_t kDescriptorTextSize = 13;

} // namespace

std::optional<std::string> ReadEdidProductName(std::span<const uint8_t> edid)
{
    if (edid.size() < kEdidBlockSize)
        return std::nullopt;
    const std::span<const uint8_t> block = edid.first(kEdidBlockSize);
    if (!std::equal(kEdidHeader.begin(), kEdidHeader.end(), block.begin()))
        return std::nullopt;
    uint8_t nSum = 0;
    for (uint8_t n : block)
        nSum = static_cast<uint8_t>(nSum + n);
    if (nSum != 0)
        return std::nullopt;

    for (size_t nOffset : kDescriptorOffsets) {
        const std::span<const uint8_t> desc = block.subspan(nOffset, kDescriptorSize);
        // A pixel clock of 0 marks a display descriptor rather than a timing.
        if (desc[0] != 0 || desc[1] != 0 || desc[3] != kEdidTagProductName)
            continue;
        const std::span<const uint8_t> text =
            desc.subspan(kDescriptorTextOffset, kDescriptorTextSize);
        // The name is compared whole, so only the 0x0A end mark (and the padding behind it)
        // ends it: a blank before the mark, or a field of 13 characters without one, is part of
        // the name, and "VQ Display " is not the display.
        const auto end = std::find(text.begin(), text.end(), uint8_t{0x0A});
        if (end == text.begin())
            continue;
        return std::string(text.begin(), end);
    }
    return std::nullopt;
}
