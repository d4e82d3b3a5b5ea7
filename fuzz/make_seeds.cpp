// Writes the seed corpus of every fuzz target, one file per case, into DIR/<target>/: the cases
// of the ordinary tests' tables, in each target's input layout, and a stored display image
// that decrypts and passes its CRC check, made by the image packer of the build.
//
//   vqd-fuzz-seeds DIR

#include "fuzz/serial_script.h"
#include "fuzz/sysfs_sample.h"
#include "tests/support/edid_samples.h"
#include "tools/image_tool/image_packer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// One target's seed directory: building it empties and recreates DIR/<target>, each Add writes one
// case as one file, and Failed tells main afterwards whether any of those writes went wrong.
class CSeedDir {
public:
    CSeedDir(const fs::path& root, const char* pszTarget) : m_dir(root / pszTarget)
    {
        // Cases dropped from here must not stay behind from an earlier build.
        fs::remove_all(m_dir);
        // create_directories also makes DIR and any missing parents, so DIR need not exist before
        // the run; both calls throw filesystem_error on failure, which main catches.
        fs::create_directories(m_dir);
    }

    void Add(const std::string& name, const Bytes& bytes)
    {
        // trunc makes a case written again replace its file whole instead of leaving an older,
        // longer tail behind.
        std::ofstream file(m_dir / name, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // A failed open leaves the stream failed, so the write is skipped and this one test
        // catches both. The failure is only recorded, so the remaining cases are still written and
        // main reports it once for the target.
        if (!file)
            m_bFailed = true;
    }

    bool Failed() const { return m_bFailed; }

private:
    fs::path m_dir;
    // Set by the first failing Add and never cleared.
    bool m_bFailed = false;
};

// The bytes of the text without a terminating NUL, so a seed holds exactly the characters written
// in its literal.
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// --- Serial replies ------------------------------------------------------------------------------

void SerialSeeds(CSeedDir& dir)
{
    // The well-formed reply that the pause cases and the failing-call cases below reuse unchanged.
    const Bytes accepted = {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30,
                            0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30, 0xDD};
    // Each entry is the whole line content of one script, with no pauses and no failing call.
    const struct {
        const char* pszName;
        Bytes reply;
    } kReplies[] = {
        {"accepted", accepted},
        {"accepted-nine-bytes",
         {0x59, 0x0F, 0x01, 0x01, 0x03, 0x41, 0x09, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30,
          0x2E, 0x0D}},
        {"the-request", {0x59, 0x07, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF, 0x0B}},
        {"refusal", {0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5B}},
        {"refusal-two-byte-payload", {0x59, 0x08, 0x01, 0x01, 0x03, 0x4E, 0x02, 0x00, 0x00, 0x5D}},
        {"wrong-checksum",
         {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30,
          0xDC}},
        {"seven-byte-payload",
         {0x59, 0x0D, 0x01, 0x01, 0x03, 0x41, 0x07, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30,
          0xAB}},
        {"ten-byte-payload",
         {0x59, 0x10, 0x01, 0x01, 0x03, 0x41, 0x0A, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30,
          0x2E, 0x31, 0x40}},
        {"accepted-one-byte-payload", {0x59, 0x07, 0x01, 0x01, 0x03, 0x41, 0x01, 0x00, 0x4E}},
        {"other-command", {0x59, 0x07, 0x01, 0x01, 0x04, 0x41, 0x01, 0x00, 0x4F}},
        {"constant-not-one", {0x59, 0x07, 0x00, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5A}},
        {"wrong-start-byte",
         {0x58, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30,
          0xDD}},
        {"length-zero", {0x59, 0x00}},
        {"length-below-seven", {0x59, 0x06, 0x01, 0x01, 0x03, 0x41, 0x00, 0x4C}},
        {"length-below-payload", {0x59, 0x07, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30, 0x85}},
        {"length-beyond-payload", {0x59, 0x08, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5C, 0x99}},
        {"start-byte-only", {0x59}},
        {"silence", {}},
    };
    // Every reply gives two seeds, NAME and NAME-retry, which differ only in nRetries.
    for (const auto& r : kReplies) {
        SerialScript script;
        script.reply = r.reply;
        dir.Add(r.pszName, EncodeSerialScript(script));
        // With one retry the reply is read a second time from what the line still holds.
        script.nRetries = 1;
        dir.Add(std::string(r.pszName) + "-retry", EncodeSerialScript(script));
    }

    // The frame's bytes late, within and beyond the budget of the frame.
    const struct {
        const char* pszName;
        std::vector<SerialPause> pauses;
    } kPauses[] = {
        {"first-byte-late", {{0, 1100}}},
        {"length-after-four-seconds", {{1, 4000}}},
        {"length-after-five-seconds", {{1, 5000}}},
        {"rest-after-four-seconds", {{2, 4000}}},
        {"length-after-two-rest-after-three-and-a-half", {{1, 2000}, {2, 3500}}},
        {"last-byte-late", {{15, 5500}}},
    };
    // A pause delays the byte at its index and, because the scripted port adds the delays as it
    // goes, every byte after it too. For example, {1, 2000} and {2, 3500} make byte 1 arrive at
    // 2000 ms and bytes 2 onwards at 5500 ms.
    for (const auto& p : kPauses) {
        SerialScript script;
        script.pauses = p.pauses;
        script.reply = accepted;
        dir.Add(p.pszName, EncodeSerialScript(script));
    }

    // The bytes before the late ones sum to 0 modulo 256: zeros in place of the late ones would
    // pass the frame check.
    {
        SerialScript script;
        // Bytes 14 and 15, the last two of the sixteen, arrive 5500 ms late.
        script.pauses = {{14, 5500}};
        script.reply = {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30,
                        0x31, 0x2E, 0x30, 0x37, 0x7E, 0x30, 0x35, 0x35};
        dir.Add("cut-short-where-zeros-would-sum-right", EncodeSerialScript(script));
    }

    // Each call of the port failing, from its first use and from its second.
    for (uint8_t call = 1; call <= static_cast<uint8_t>(ESerialCall::Read); ++call) {
        // With nFrom 0 the chosen call fails from its first use; with 1 the scripted port lets the
        // first call through and fails every later one, since it compares its call count with
        // nFailingFrom. The file names carry the call's number, e.g. failing-call-3-from-1.
        for (uint8_t nFrom = 0; nFrom < 2; ++nFrom) {
            SerialScript script;
            script.nRetries = 1;
            script.failingCall = static_cast<ESerialCall>(call);
            script.nFailingFrom = nFrom;
            script.reply = accepted;
            dir.Add("failing-call-" + std::to_string(call) + "-from-" + std::to_string(nFrom),
                    EncodeSerialScript(script));
        }
    }
}

// --- Configuration descriptors -----------------------------------------------------------------

Bytes Config(std::initializer_list<Bytes> descriptors)
{
    // The 9-byte configuration descriptor and a 9-byte interface descriptor, followed by the given
    // descriptors. Only the low byte of the total length is filled in, so it is right only while
    // the whole stays under 256 bytes.
    Bytes out = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0};
    for (const Bytes& d : descriptors)
        out.insert(out.end(), d.begin(), d.end());
    out[2] = static_cast<uint8_t>(out.size());
    return out;
}

// A 7-byte endpoint descriptor, type 5, with its packet size stored low byte first and an interval
// of 0.
Bytes Endpoint(uint8_t bAddress, uint8_t bAttributes, uint16_t wMaxPacket)
{
    return {7,
            5,
            bAddress,
            bAttributes,
            static_cast<uint8_t>(wMaxPacket),
            static_cast<uint8_t>(wMaxPacket >> 8),
            0};
}

Bytes BulkIn(uint16_t wMaxPacket)
{
    // Address 0x81 is the IN endpoint 1, and attributes 2 mark a bulk transfer.
    return Endpoint(0x81, 0x02, wMaxPacket);
}

void DescriptorSeeds(CSeedDir& dir)
{
    // 18 header bytes plus one 7-byte endpoint make 25 bytes: the endpoint's length byte is at 18,
    // its type at 19, its address at 20, its attributes at 21 and its packet size at 22 and 23.
    // The cut-off cases claim 22, 20 and 19 of these bytes, which end the claim just before the
    // packet size, right after the type byte, and right after the length byte.
    const Bytes superSpeed = Config({BulkIn(1024)});
    const struct {
        const char* pszName;
        Bytes bytes;
        // Goes into the target's two-byte claim field, where 0 means the stored bytes count as
        // they are.
        uint16_t nClaimed; // 0: all of them
    } kCases[] = {
        {"nine-bytes", {9, 2, 9, 0, 0, 1, 0, 0x80, 50}, 0},
        {"empty", {}, 0},
        {"bulk-in-64", Config({BulkIn(64)}), 0},
        {"bulk-in-65", Config({BulkIn(65)}), 0},
        {"bulk-in-512", Config({BulkIn(512)}), 0},
        {"bulk-in-513", Config({BulkIn(513)}), 0},
        {"bulk-in-1024", superSpeed, 0},
        {"bulk-out-and-interrupt-in-passed-over",
         Config({Endpoint(0x01, 0x02, 1024),
                 Endpoint(0x82, 0x03, 1024),
                 {6, 0x30, 0, 0, 0, 0},
                 BulkIn(512)}),
         0},
        {"only-the-first-bulk-in-counts", Config({BulkIn(64), BulkIn(1024)}), 0},
        {"no-bulk-in", Config({Endpoint(0x01, 0x02, 1024), Endpoint(0x82, 0x03, 1024)}), 0},
        {"zero-length-byte", Config({{0, 4, 0, 0}, BulkIn(1024)}), 0},
        {"cut-off-before-packet-size", superSpeed, static_cast<uint16_t>(superSpeed.size() - 3)},
        {"cut-off-before-attributes", superSpeed, static_cast<uint16_t>(superSpeed.size() - 5)},
        {"cut-off-after-length-byte", superSpeed, static_cast<uint16_t>(superSpeed.size() - 6)},
        {"length-points-past-the-end", Config({{200, 0x24, 1, 2}, BulkIn(1024)}), 0},
        {"claims-more-than-the-buffer", superSpeed, 4096},
    };
    for (const auto& c : kCases) {
        // The claim comes first, low byte first, because the target reads pData[0] | pData[1] << 8
        // and treats the rest as the descriptor.
        Bytes input = {static_cast<uint8_t>(c.nClaimed), static_cast<uint8_t>(c.nClaimed >> 8)};
        input.insert(input.end(), c.bytes.begin(), c.bytes.end());
        dir.Add(c.pszName, input);
    }
}

// --- EDID ----------------------------------------------------------------------------------------

void EdidSeeds(CSeedDir& dir)
{
    // The golden EDID as it stands, cut by one byte, or changed in one place through CEdidSample;
    // each case's name says what is changed.
    const struct {
        const char* pszName;
        Bytes bytes;
    } kCases[] = {
        {"golden", kVqDisplayEdid},
        {"empty", {}},
        {"short", Bytes(kVqDisplayEdid.begin(), kVqDisplayEdid.end() - 1)},
        {"bad-header", CEdidSample{}.Byte(7, 0x01).bytes},
        {"wrong-checksum", CEdidSample{}.WrongChecksum().bytes},
        {"other-tag", CEdidSample{}.Text(kEdidNameSlot, 0xFE, "VQ Display\n").bytes},
        {"empty-name", CEdidSample{}.Text(kEdidNameSlot, 0xFC, "\n").bytes},
        {"timing-not-descriptor", CEdidSample{}.Byte(kEdidNameSlot, 0x01).bytes},
        {"name-in-last-slot", CEdidSample{}.Text(kEdidSerialSlot, 0xFC, "Second\n").bytes},
        {"thirteen-characters", CEdidSample{}.Text(kEdidNameSlot, 0xFC, "ABCDEFGHIJKLM").bytes},
        {"blanks-without-end-mark", CEdidSample{}.Text(kEdidNameSlot, 0xFC, "TAVO KXPD    ").bytes},
        {"blank-before-end-mark", CEdidSample{}.Text(kEdidNameSlot, 0xFC, "VQ Display \n").bytes},
        {"with-extension", CEdidSample{}.WithExtension().bytes},
    };
    for (const auto& c : kCases)
        dir.Add(c.pszName, c.bytes);
}

// --- Display images ------------------------------------------------------------------------------

void ImageSeeds(CSeedDir& dir)
{
    // A body of bytes far from uniform runs, so that a mutation anywhere changes the CRC.
    Bytes body(65536);
    // A fixed seed of 1 makes every run write the same image.
    uint32_t nState = 1;
    for (uint8_t& b : body) {
        // A linear congruential step. Only the top byte is kept, because the low bits of such a
        // generator repeat after short periods (the lowest bit just alternates).
        nState = nState * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(nState >> 24);
    }
    // The body is one 64 KiB block. By the target's checks a good image is that block plus its
    // 2-byte CRC, rounded up to whole cipher blocks, so the cuts below land on each edge. At 65538
    // bytes only 65536 are decrypted (whole 16-byte blocks), so the CRC lies outside what is
    // decrypted.
    const Bytes image = PackImage(body);
    const struct {
        const char* pszName;
        Bytes bytes;
    } kCases[] = {
        {"one-block", image},
        {"one-erased-block", PackImage({})},
        {"cut-in-the-crc-block", Bytes(image.begin(), image.end() - 1)},
        {"body-without-crc", Bytes(image.begin(), image.begin() + 65536)},
        {"crc-in-a-partial-block", Bytes(image.begin(), image.begin() + 65538)},
        {"one-cipher-block", Bytes(image.begin(), image.begin() + 16)},
        {"empty", {}},
    };
    for (const auto& c : kCases)
        dir.Add(c.pszName, c.bytes);
}

// --- sysfs ---------------------------------------------------------------------------------------

void SysfsSeeds(CSeedDir& dir)
{
    using namespace std::string_literals;
    using Attrs = std::array<std::optional<std::string>, kSysfsAttributeNames.size()>;
    // Each slot holds the attribute named at the same position in kSysfsAttributeNames, and
    // nullopt leaves that attribute out.
    const Attrs bridge = {"0403\n", "6010\n", "0700\n", " 2\n", "FT7QX1\n", "VQ Display\n"};
    const Attrs bare = {"0403\n", "6014\n", "0900\n", " 1\n", std::nullopt, std::nullopt};
    const Attrs notHex = {"04g3\n", "6010\n", "0700\n", " 2\n", "S\n", "P\n"};
    const Attrs noCount = {"0403\n", "6010\n", "0700\n", std::nullopt, "", std::string(400, 'p')};
    const Attrs noVendor = {std::nullopt, "6010\n", "0700\n", " 2\n", "S\n", "P\n"};
    // The s suffix keeps the embedded NULs: a std::string built from a plain literal would end at
    // its first NUL.
    const Attrs nul = {"0403\0junk"s, "6010 \r\n", "\t0700", "2", "FT\0X"s, "  VQ Display  \n"};
    const struct {
        const char* pszName;
        const char* pszEntry;
        const char* pszTty;
        Attrs attributes;
    } kCases[] = {
        {"display-channel-a", "1-2:1.0", "ttyUSB0", bridge},
        {"display-channel-b", "3-1.2:1.1", "ttyUSB7", bridge},
        {"behind-a-hub", "1-1.4:1.0", "ttyUSB12", bare},
        {"root-hub", "usb1", "ttyUSB", bare},
        {"root-hub-interface", "1-0:1.0", "ttyUSBx", bridge},
        {"port-zero", "1-0.2:1.0", "ttyUSB2", bridge},
        {"port-not-a-number", "1-2.x:1.0", "ttyUSB99999999999", bridge},
        {"too-deep", "1-1.1.1.1.1.1.1.1:1.0", "ttyUSB3", bridge},
        {"deepest", "255-15.15.15.15.15.15.15:1.13", "ttyUSB2147483646", bridge},
        {"beyond-the-packing", "256-16.1:1.15", "ttyUSB2147483647", bridge},
        {"vendor-not-hex", "1-5:1.0", "ttyUSB0", notHex},
        {"no-interface-count", "1-6:1.1", "ttyUSB3", noCount},
        {"no-vendor", "1-6:1.0", "ttyUSB3", noVendor},
        {"nul-and-blanks", "2-1:1.0", "ttyUSB4", nul},
    };
    for (const auto& c : kCases)
        dir.Add(c.pszName, EncodeSysfsSample({c.pszEntry, c.pszTty, c.attributes}));
}

// --- UTF-8 ---------------------------------------------------------------------------------------

Bytes WideBytes(const std::vector<uint32_t>& codes)
{
    Bytes out;
    for (uint32_t code : codes) {
        // Each code is stored as a wchar_t in host byte order, in the same layout the UTF-8 target
        // copies back with memcpy in sizeof(wchar_t) steps.
        const auto c = static_cast<wchar_t>(code);
        const auto* p = reinterpret_cast<const uint8_t*>(&c);
        out.insert(out.end(), p, p + sizeof(wchar_t));
    }
    return out;
}

void Utf8Seeds(CSeedDir& dir)
{
    // Literals are split where the next character is a hex digit: "\xc3A" would be read as a
    // single escape and not as 0xC3 followed by 'A'.
    const struct {
        const char* pszName;
        Bytes bytes;
    } kCases[] = {
        {"caption", Text("Writting FX3(Flash) Data")},
        {"two-bytes", Text("\xc3\xa9")},
        {"three-bytes", Text("\xe2\x82\xac 5")},
        {"replacement", Text("\xef\xbf\xbd")},
        {"four-bytes", Text("a\xf0\x9f\x98\x80"
                            "b")},
        {"continuation-alone", Text("\x80")},
        {"cut-short", Text("\xc3")},
        {"cut-short-by-next", Text("\xc3"
                                   "A")},
        {"overlong-nul", Text(std::string_view("\xc0\x80", 2))},
        {"overlong-slash", Text("\xe0\x80\xaf")},
        {"encoded-surrogate", Text("\xed\xa0\x80")},
        {"beyond-u10ffff", Text("\xf4\x90\x80\x80")},
        {"not-utf8", Text("\xff"
                          "ok")},
        {"wide-lone-surrogate", WideBytes({'a', 0xDC00, 'b'})},
        {"wide-pair", WideBytes({0xD83D, 0xDE00})},
        {"wide-beyond-u10ffff", WideBytes({0x110000, 0x1F600})},
    };
    for (const auto& c : kCases)
        dir.Add(c.pszName, c.bytes);
}

// --- The MPSSE link's answers
// ---------------------------------------------------------------------

// A link mode byte, then reads: a control byte and a count byte, then the bytes.
Bytes LinkReply(uint8_t mode, const std::vector<Bytes>& reads)
{
    // Byte 0 picks the link mode, and the target reads bit 0: 0 is exact and 1 is fast.
    Bytes bytes = {mode};
    for (const Bytes& read : reads) {
        // For a read of 258 bytes the control byte is (258 >> 8) << 1 = 2 and the count byte is 2,
        // which the bridge turns back into (2 >> 1) << 8 | 2 = 258. Bit 0 stays clear, so the read
        // succeeds.
        bytes.push_back(static_cast<uint8_t>((read.size() >> 8) << 1));
        bytes.push_back(static_cast<uint8_t>(read.size()));
        bytes.insert(bytes.end(), read.begin(), read.end());
    }
    return bytes;
}

void LinkAnswerSeeds(CSeedDir& dir)
{
    // The exact link reads one answer per round trip: acknowledges (0) and the register's value.
    std::vector<Bytes> exact(3 + 4 + 258, Bytes{0x00});
    // 0x06 is the value the target writes to register 98 with WriteReg just before it reads that
    // register back.
    exact[6] = Bytes{0x06};
    dir.Add("exact-all-acknowledged", LinkReply(0, exact));
    // The fast link reads a whole access's answers at once.
    dir.Add("fast-all-acknowledged", LinkReply(1, {Bytes(3, 0x00), Bytes{0, 0, 0, 0x06},
                                                   Bytes(258, 0x00), Bytes{0, 0, 0, 0x10}}));
    dir.Add("fast-short-read", LinkReply(1, {Bytes(3, 0x00), Bytes{0, 0}}));
    Bytes failed = LinkReply(1, {Bytes(3, 0x00)});
    // failed[1] is the first read's control byte, right after the mode byte, and setting its bit 0
    // makes that read fail while still handing over its 3 bytes.
    failed[1] |= 1;
    dir.Add("fast-failed-read", failed);
    dir.Add("fast-nacks", LinkReply(1, {Bytes{1, 0, 1}, Bytes{1, 1, 1, 0xFF}}));
}

// --- Library files ------------------------------------------------------------------------------

void Put32(Bytes& b, size_t at, uint32_t v)
{
    // Writes v low byte first at offset at, which is the byte order of the file format; b must
    // already hold at + 4 bytes.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A library file of one section that holds its import table and the names, as a linker lays
// it out: PE32 (x86) or PE32+ (x64).
Bytes LibraryFile(bool bPlus, const std::vector<std::string>& imports)
{
    // 0x800 zeroed bytes, so every field left unset is 0 and every name copied below ends with a
    // NUL. The DOS header's offset at 0x3C points to the PE signature at 0x80, and the file header
    // follows it at 0x84.
    Bytes b(0x800, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    b[0x80] = 'P';
    b[0x81] = 'E';
    const size_t fileHeader = 0x84;
    const uint32_t nOptional = bPlus ? 240 : 224;
    // Low half is the machine, high half the number of sections, which is 1.
    Put32(b, fileHeader, bPlus ? 0x00018664 : 0x0001014C); // machine, one section
    Put32(b, fileHeader + 16, nOptional);
    const size_t optional = fileHeader + 20;
    Put32(b, optional, bPlus ? 0x20B : 0x10B);
    const size_t directories = optional + (bPlus ? 112 : 96);
    // The data directories start 96 (PE32) or 112 (PE32+) bytes into the optional header, and the
    // count of 16 entries sits just before them.
    Put32(b, directories - 4, 16);
    Put32(b, directories + 8, 0x1000);
    // The import directory is entry 1, 8 bytes in, at RVA 0x1000. Its size covers one 20-byte
    // descriptor per library plus the zeroed one that ends the table.
    Put32(b, directories + 12, static_cast<uint32_t>((imports.size() + 1) * 20));
    const size_t section = optional + nOptional;
    // The section maps RVA 0x1000 to file offset 0x400, so an RVA r lies at file offset r - 0xC00.
    // For example, the first name at RVA 0x1200 is written at offset 0x600.
    Put32(b, section + 8, 0x400);
    Put32(b, section + 12, 0x1000);
    Put32(b, section + 16, 0x400);
    Put32(b, section + 20, 0x400);
    uint32_t nameRva = 0x1200;
    for (size_t i = 0; i < imports.size(); ++i) {
        // In each descriptor the name's RVA is at +12 and the thunk table's at +16. 0x1180 is file
        // offset 0x580, which is left zeroed, so the thunk list is empty. The descriptors must end
        // by 0x580, which allows at most 18 libraries, and the names must fit between 0x600 and
        // 0x800.
        Put32(b, 0x400 + i * 20 + 12, nameRva);
        Put32(b, 0x400 + i * 20 + 16, 0x1180);
        std::copy(imports[i].begin(), imports[i].end(), b.begin() + (nameRva - 0xC00));
        // Stepping past the NUL keeps each name followed by its own terminator.
        nameRva += static_cast<uint32_t>(imports[i].size() + 1);
    }
    return b;
}

void LibraryFileSeeds(CSeedDir& dir)
{
    dir.Add("x86-camera-library", LibraryFile(false, {"StUSBD.dll", "KERNEL32.dll"}));
    dir.Add("x64-camera-library", LibraryFile(true, {"StUSBD.dll", "KERNEL32.dll"}));
    // The import directory then holds only the ending descriptor, 20 bytes.
    dir.Add("no-imports", LibraryFile(true, {}));
}

} // namespace

// Exits with 2 on wrong usage and 1 on the first target whose seeds could not be written or whose
// directory failed; later targets' directories are then left as they were.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vqd-fuzz-seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Each name is the directory under DIR that receives the cases of the function beside it.
    const struct {
        const char* pszTarget;
        void (*make)(CSeedDir&);
    } kTargets[] = {
        {"fuzz_serial_reply", SerialSeeds},     {"fuzz_usb_descriptor", DescriptorSeeds},
        {"fuzz_edid_name", EdidSeeds},          {"fuzz_image_decrypt", ImageSeeds},
        {"fuzz_ftdi_sysfs", SysfsSeeds},        {"fuzz_utf8", Utf8Seeds},
        {"fuzz_link_answers", LinkAnswerSeeds}, {"fuzz_pe_image", LibraryFileSeeds},
    };
    // Only filesystem_error is caught here, thrown by CSeedDir's constructor; stream failures are
    // reported through Failed instead.
    try {
        for (const auto& t : kTargets) {
            CSeedDir dir(root, t.pszTarget);
            t.make(dir);
            if (dir.Failed()) {
                std::fprintf(stderr, "vqd-fuzz-seeds: could not write the seeds of %s\n",
                             t.pszTarget);
                return 1;
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "vqd-fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
