#pragma once

#include <cstdint>
#include <vector>

// Builds a stored display image from a plaintext body: the body padded with 0xFF to whole
// 64 KiB blocks (at least one), its CRC-16/MODBUS (low byte first), 0xFF filler to the next 16
// bytes, all encrypted with AES-256-ECB under the image key.
std::vector<uint8_t> PackImage(const std::vector<uint8_t>& body);

// Size of the image that PackImage makes from a body of nBodySize bytes.
uint64_t PackedImageSize(uint64_t nBodySize);
