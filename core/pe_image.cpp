#include "core/pe_image.h"

#include <algorithm>
#include <cstring>

namespace {

// Imports past these many are not looked at: no library the updater loads has more, and a
// table without its end mark must not keep the reader going.
constexpr size_t kMostImports = 1024;
// Longer names are no file names the system would look for.
constexpr size_t kLongestName = 260;

constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kImportDescriptorSize = 20;
constexpr uint32_t kImportDirectory = 1;

class CReader {
public:
    explicit CReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool Has(size_t offset, size_t size) const
    {
        return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
    }
    uint16_t U16(size_t offset) const
    {
        return static_cast<uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8);
    }
    uint32_t U32(size_t offset) const
    {
        return static_cast<uint32_t>(U16(offset)) | static_cast<uint32_t>(U16(offset + 2)) << 16;
    }
    // The NUL-terminated text at offset, if it ends within the bytes and kLongestName.
    bool Text(size_t offset, std::string& text) const
    {
        if (offset >= m_bytes.size())
            return false;
        const size_t nMost = std::min(m_bytes.size() - offset, kLongestName + 1);
        const auto* pBegin = m_bytes.data() + offset;
        const void* pEnd = std::memchr(pBegin, 0, nMost);
        if (pEnd == nullptr)
            return false;
        text.assign(reinterpret_cast<const char*>(pBegin),
                    static_cast<const uint8_t*>(pEnd) - pBegin);
        return !text.empty();
    }

private:
    std::span<const uint8_t> m_bytes;
};

struct CSection {
    uint32_t dwVirtualAddress;
    uint32_t dwRawSize;
    uint32_t dwRawOffset;
};

// The file offset of an address of the loaded image, through the section whose bytes in the file
// hold it; false for an address no section's file bytes hold (zeros the loader would add).
bool FileOffsetOf(const std::vector<CSection>& sections, uint32_t rva, size_t& offset)
{
    for (const CSection& s : sections) {
        if (rva < s.dwVirtualAddress)
            continue;
        const uint32_t delta = rva - s.dwVirtualAddress;
        if (delta < s.dwRawSize) {
            offset = static_cast<size_t>(s.dwRawOffset) + delta;
            return true;
        }
    }
    return false;
}

} // namespace

bool ReadPeImageFacts(std::span<const uint8_t> image, CPeImageFacts& facts)
{
    facts = {};
    const CReader r(image);
    if (!r.Has(0, 0x40) || image[0] != 'M' || image[1] != 'Z')
        return false;
    const size_t nt = r.U32(0x3C);
    // Signature, then the file header of 20 bytes.
    if (!r.Has(nt, 24) || r.U32(nt) != 0x00004550)
        return false;
    const size_t fileHeader = nt + 4;
    const uint16_t wMachine = r.U16(fileHeader);
    const size_t nSections = r.U16(fileHeader + 2);
    const size_t nOptionalSize = r.U16(fileHeader + 16);
    const size_t optional = fileHeader + 20;
    if (!r.Has(optional, 2))
        return false;
    facts.wMachine = wMachine;

    // The optional header's data directories sit where its kind puts them.
    size_t directoriesAt = 0;
    size_t countAt = 0;
    switch (r.U16(optional)) {
    case 0x10B: // PE32
        countAt = 92;
        directoriesAt = 96;
        break;
    case 0x20B: // PE32+
        countAt = 108;
        directoriesAt = 112;
        break;
    default:
        return true;
    }
    if (nOptionalSize < directoriesAt || !r.Has(optional, nOptionalSize))
        return true;
    const uint32_t nDirectories = r.U32(optional + countAt);
    const size_t importEntry = optional + directoriesAt + kImportDirectory * 8;
    if (nDirectories <= kImportDirectory || importEntry + 8 > optional + nOptionalSize)
        return true;
    const uint32_t importRva = r.U32(importEntry);
    if (importRva == 0)
        return true;

    std::vector<CSection> sections;
    const size_t sectionsAt = optional + nOptionalSize;
    for (size_t i = 0; i < nSections; ++i) {
        const size_t at = sectionsAt + i * kSectionHeaderSize;
        if (!r.Has(at, kSectionHeaderSize))
            break;
        sections.push_back({r.U32(at + 12), r.U32(at + 16), r.U32(at + 20)});
    }

    size_t table = 0;
    if (!FileOffsetOf(sections, importRva, table))
        return true;
    for (size_t i = 0; i < kMostImports; ++i) {
        const size_t at = table + i * kImportDescriptorSize;
        if (!r.Has(at, kImportDescriptorSize))
            break;
        const uint32_t nameRva = r.U32(at + 12);
        // The table ends with a descriptor of zeros; its name field is enough to know it.
        if (nameRva == 0 && r.U32(at + 16) == 0)
            break;
        size_t nameAt = 0;
        std::string name;
        if (!FileOffsetOf(sections, nameRva, nameAt) || !r.Text(nameAt, name))
            break;
        facts.imports.push_back(std::move(name));
    }
    return true;
}
