#include "core/pe_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A library file as a linker lays it out, as small as the format allows: the DOS header, the PE
// headers with one section, and in that section the import table and the names it points to.
struct CImageLayout {
    bool bPlus = false; // PE32+ (x64) rather than PE32 (x86)
    uint16_t wMachine = kPeMachineX86;
    std::vector<std::string> imports;
    bool bEndMark = true; // the table's closing descriptor of zeros
};

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kSectionFileOffset = 0x400;
constexpr uint32_t kNamesRva = 0x1200;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

std::vector<uint8_t> MakeImage(const CImageLayout& layout)
{
    std::vector<uint8_t> b(kSectionFileOffset + 0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    std::memcpy(&b[0x80], "PE\0\0", 4);
    const size_t fileHeader = 0x84;
    const size_t nOptional = layout.bPlus ? 240 : 224;
    Put16(b, fileHeader, layout.wMachine);
    Put16(b, fileHeader + 2, 1);
    Put16(b, fileHeader + 16, static_cast<uint32_t>(nOptional));
    const size_t optional = fileHeader + 20;
    Put16(b, optional, layout.bPlus ? 0x20B : 0x10B);
    const size_t directories = optional + (layout.bPlus ? 112 : 96);
    Put32(b, directories - 4, 16);
    Put32(b, directories + 8, kSectionRva);
    Put32(b, directories + 12, static_cast<uint32_t>((layout.imports.size() + 1) * 20));
    const size_t section = optional + nOptional;
    std::memcpy(&b[section], ".idata\0\0", 8);
    Put32(b, section + 8, 0x400);
    Put32(b, section + 12, kSectionRva);
    Put32(b, section + 16, 0x400);
    Put32(b, section + 20, kSectionFileOffset);

    uint32_t nameRva = kNamesRva;
    for (size_t i = 0; i < layout.imports.size(); ++i) {
        const size_t descriptor = kSectionFileOffset + i * 20;
        Put32(b, descriptor, 0x1100);
        Put32(b, descriptor + 12, nameRva);
        Put32(b, descriptor + 16, 0x1180);
        const std::string& name = layout.imports[i];
        std::memcpy(&b[kSectionFileOffset + (nameRva - kSectionRva)], name.c_str(),
                    name.size() + 1);
        nameRva += static_cast<uint32_t>(name.size() + 1);
    }
    if (!layout.bEndMark) {
        // The place of the end mark holds what looks like one more descriptor, and so on to the
        // end of the section.
        for (size_t at = kSectionFileOffset + layout.imports.size() * 20;
             at + 20 <= kSectionFileOffset + 0x200; at += 20)
            Put32(b, at + 12, kNamesRva);
    }
    return b;
}

} // namespace

TEST(PeImageFacts, ReadsTheMachineAndTheImportedLibrariesOfBothKinds)
{
    const std::vector<std::string> imports = {"StUSBD.dll", "vqd-standin-display.dll",
                                              "KERNEL32.dll"};
    for (const bool bPlus : {false, true}) {
        const uint16_t wMachine = bPlus ? kPeMachineX64 : kPeMachineX86;
        CPeImageFacts facts;
        ASSERT_TRUE(ReadPeImageFacts(MakeImage({bPlus, wMachine, imports}), facts)) << bPlus;
        EXPECT_EQ(facts.wMachine, wMachine);
        EXPECT_EQ(facts.imports, imports);
    }
    // A library that imports nothing.
    CPeImageFacts facts;
    ASSERT_TRUE(ReadPeImageFacts(MakeImage({false, kPeMachineX86, {}}), facts));
    EXPECT_TRUE(facts.imports.empty());
}

TEST(PeImageFacts, WhatIsNoPeImageGivesNoFacts)
{
    const std::vector<uint8_t> whole = MakeImage({false, kPeMachineX86, {"StUSBD.dll"}});
    struct {
        const char* pszWhat;
        size_t at;
        uint8_t value;
    } const cases[] = {
        {"no MZ", 0, 'X'},
        {"no PE signature", 0x81, 'X'},
        {"the PE header far beyond the file", 0x3F, 0x7F},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = whole;
        image[c.at] = c.value;
        CPeImageFacts facts;
        facts.wMachine = 1;
        EXPECT_FALSE(ReadPeImageFacts(image, facts)) << c.pszWhat;
        EXPECT_EQ(facts.wMachine, 0) << c.pszWhat;
        EXPECT_TRUE(facts.imports.empty()) << c.pszWhat;
    }
    CPeImageFacts facts;
    EXPECT_FALSE(ReadPeImageFacts({}, facts));
}

// However a file is cut or spoilt, the reader stays inside it and hands back nothing it did not
// read whole: each name it gives is one of the table's, in the table's order.
TEST(PeImageFacts, ACutOrDamagedFileGivesOnlyWhatItHoldsWhole)
{
    const std::vector<std::string> imports = {"StUSBD.dll", "KERNEL32.dll"};
    const std::vector<uint8_t> whole = MakeImage({true, kPeMachineX64, imports});
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> cut(whole.begin(),
                                       whole.begin() + static_cast<std::ptrdiff_t>(n));
        CPeImageFacts facts;
        ReadPeImageFacts(cut, facts);
        ASSERT_LE(facts.imports.size(), imports.size()) << n;
        for (size_t i = 0; i < facts.imports.size(); ++i)
            EXPECT_EQ(facts.imports[i], imports[i]) << n;
    }

    // A name that runs to the end of the file without its NUL ends the list before it.
    std::vector<uint8_t> unterminated = whole;
    const size_t lastName = kSectionFileOffset + (kNamesRva - kSectionRva) + 11;
    std::memset(&unterminated[lastName], 'x', unterminated.size() - lastName);
    CPeImageFacts facts;
    ASSERT_TRUE(ReadPeImageFacts(unterminated, facts));
    EXPECT_EQ(facts.imports, std::vector<std::string>{"StUSBD.dll"});

    // A table without its end mark is read no further than its section's bytes.
    ASSERT_TRUE(
        ReadPeImageFacts(MakeImage({false, kPeMachineX86, imports, /*bEndMark=*/false}), facts));
    ASSERT_GE(facts.imports.size(), imports.size());
    EXPECT_LE(facts.imports.size(), 0x400u / 20);

    // An import table at an address no section holds: the machine, and no names.
    std::vector<uint8_t> astray = whole;
    Put32(astray, 0x84 + 20 + 112 + 8, 0x9000);
    ASSERT_TRUE(ReadPeImageFacts(astray, facts));
    EXPECT_EQ(facts.wMachine, kPeMachineX64);
    EXPECT_TRUE(facts.imports.empty());
}
