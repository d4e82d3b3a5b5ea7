#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the sysfs target reads, as one input: the name of an entry of the devices folder, the
// name of an entry below an interface, and the bytes of the device's attribute files, each of
// which may be missing. Laid out as FuzzedDataProvider takes it: the texts from the front, each
// ended by a backslash and one other byte (a backslash in a text is doubled); one byte per
// attribute file from the back, the first file's last, whose low bit says whether it exists.

inline constexpr std::array<const char*, 6> kSysfsAttributeNames = {
    "idVendor", "idProduct", "bcdDevice", "bNumInterfaces", "serial", "product"};

struct SysfsSample {
    std::string strEntry;    // "1-2.3:1.0"
    std::string strTtyEntry; // "ttyUSB4"
    std::array<std::optional<std::string>, kSysfsAttributeNames.size()> attributes;
};

inline SysfsSample DecodeSysfsSample(const uint8_t* pData, size_t nSize)
{
    FuzzedDataProvider provider(pData, nSize);
    SysfsSample sample;
    std::array<bool, kSysfsAttributeNames.size()> present{};
    for (bool& b : present)
        b = provider.ConsumeBool();
    sample.strEntry = provider.ConsumeRandomLengthString();
    sample.strTtyEntry = provider.ConsumeRandomLengthString();
    for (size_t i = 0; i < present.size(); ++i) {
        std::string text = provider.ConsumeRandomLengthString();
        if (present[i])
            sample.attributes[i] = std::move(text);
    }
    return sample;
}

inline std::vector<uint8_t> EncodeSysfsSample(const SysfsSample& sample)
{
    std::vector<uint8_t> out;
    auto text = [&](const std::string& s) {
        for (char c : s) {
            out.push_back(static_cast<uint8_t>(c));
            if (c == '\\')
                out.push_back('\\');
        }
        out.push_back('\\');
        out.push_back('|');
    };
    text(sample.strEntry);
    text(sample.strTtyEntry);
    for (const auto& attribute : sample.attributes)
        text(attribute.value_or(""));
    for (size_t i = sample.attributes.size(); i-- > 0;)
        out.push_back(sample.attributes[i] ? 1 : 0);
    return out;
}
