#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Size of an EDID's base block, the one that carries the display descriptors.
inline constexpr size_t kEdidBlockSize = 128;
// Tag of the display descriptor that holds the monitor's product name.
inline constexpr uint8_t kEdidTagProductName = 0xFC;

// The display product name from an EDID's base block: the text of the first product-name
// descriptor, up to its 0x0A end mark or its 13 characters; blanks before the end mark belong
// to the name.
// Empty optional when the block is shorter than 128 bytes, its header or checksum is wrong, or
// it holds no non-empty name. Reads nothing beyond the span.
std::optional<std::string> ReadEdidProductName(std::span<const uint8_t> edid);
