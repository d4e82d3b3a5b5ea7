#pragma once

#include "images/image_decrypt.h"
#include "tests/support/reference_aes.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

// Bytes that look like an image's and are the same for the same seed.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// A display image as the program stores it: nBlocks whole 64 KiB blocks of body, the CRC-16
// low byte first, filler up to 16 bytes past the body, all encrypted with the image key.
struct StoredImage {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> stored;
};

inline StoredImage MakeStoredImage(uint32_t nBlocks, uint32_t seed = 7)
{
    StoredImage image;
    image.plain = Pattern(nBlocks * 65536 + 16, seed);
    CalcCrc16(image.plain.data(), static_cast<int32_t>(nBlocks * 65536),
              image.plain.data() + nBlocks * 65536);
    image.stored.resize(image.plain.size());
    static const unsigned char kKey[] = "HDWKBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
    if (!ReferenceAes256Ecb(true, kKey, image.plain.data(), image.plain.size(),
                            image.stored.data()))
        throw std::runtime_error("encryption failed");
    return image;
}
