#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// EDID base blocks for the tests that read a monitor's product name and for the seeds of the
// fuzz target that reads it: a golden block and edits of it.

// The base block of a 1920x1080 monitor named "VQ Display": header, vendor "VQD", a detailed
// timing, range limits, the product name ("VQ Display", 0x0A, two blanks) and a serial number.
inline const std::vector<uint8_t> kVqDisplayEdid = {
    0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x5a, 0x24, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x0c, 0x21, 0x01, 0x04, 0xa5, 0x3c, 0x22, 0x78, 0x3a, 0xee, 0x95, 0xa3, 0x54, 0x4c, 0x99, 0x26,
    0x0f, 0x50, 0x54, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58, 0x2c,
    0x45, 0x00, 0x56, 0x50, 0x21, 0x00, 0x00, 0x1e, 0x00, 0x00, 0x00, 0xfd, 0x00, 0x38, 0x4c, 0x1e,
    0x53, 0x11, 0x00, 0x0a, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xfc, 0x00, 0x56,
    0x51, 0x20, 0x44, 0x69, 0x73, 0x70, 0x6c, 0x61, 0x79, 0x0a, 0x20, 0x20, 0x00, 0x00, 0x00, 0xff,
    0x00, 0x41, 0x31, 0x42, 0x32, 0x43, 0x33, 0x44, 0x34, 0x0a, 0x20, 0x20, 0x20, 0x20, 0x00, 0xb2,
};

inline constexpr size_t kEdidNameSlot = 90;    // where kVqDisplayEdid keeps its name
inline constexpr size_t kEdidSerialSlot = 108; // and its serial number

// Edits of the golden block. Text and Byte set the checksum byte again, so that only the edit
// is wrong.
struct CEdidSample {
    std::vector<uint8_t> bytes = kVqDisplayEdid;

    // The 18-byte descriptor at nSlot: tag nTag and the text, filled up with blanks.
    CEdidSample& Text(size_t nSlot, uint8_t nTag, const std::string& text)
    {
        std::vector<uint8_t> desc = {0, 0, 0, nTag, 0};
        desc.insert(desc.end(), text.begin(), text.end());
        desc.resize(18, ' ');
        std::copy(desc.begin(), desc.end(), bytes.begin() + static_cast<long>(nSlot));
        return Fix();
    }
    CEdidSample& Byte(size_t nOffset, uint8_t nValue)
    {
        bytes[nOffset] = nValue;
        return Fix();
    }
    // The checksum byte off by one bit.
    CEdidSample& WrongChecksum()
    {
        bytes[127] ^= 0x01;
        return *this;
    }
    // The base block of a longer EDID: its count says one extension block follows, whose
    // content does not matter here.
    CEdidSample& WithExtension()
    {
        Byte(126, 1);
        bytes.insert(bytes.end(), 128, 0x5A);
        return *this;
    }
    CEdidSample& Fix()
    {
        uint8_t nSum = 0;
        for (size_t i = 0; i < 127; ++i)
            nSum = static_cast<uint8_t>(nSum + bytes[i]);
        bytes[127] = static_cast<uint8_t>(0x100 - nSum);
        return *this;
    }
};
