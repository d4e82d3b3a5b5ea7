/*
 * Tests how the USB speed class is read from a configuration descriptor, and how the USB access
 * library is loaded from the executable's directory. Each descriptor case is classified twice. The
 * first run works directly on a heap copy holding exactly the stored bytes. The second goes
 * through CDescriptorLibrary, which pads the caller's buffer past the stored length with bytes
 * that must never be read; the transfer sizes expected follow from the class. CFakeLoader answers
 * for the operating system and records each directory added and each load path, so the tests can
 * check path building, the single load, retry after failure and the path-length limit.
 */
#include "device/usb_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A library whose descriptor read stores the given bytes but reports nStored of them, and
// fills the rest of the caller's buffer with bytes that would classify as SuperSpeed if they
// were ever read.
class CDescriptorLibrary final : public IUsbAccessLibrary {
public:
    // Descriptor bytes served to the caller, which may be more than nStored.
    std::vector<uint8_t> bytes;
    // Length reported back, free to differ from bytes.size() so that a short or overstated read
    // can be modelled.
    uint32_t nStored = 0;
    // When set, every descriptor read fails before touching the buffer.
    bool bFails = false;

    bool GetConfigurationDescriptor(UsbDeviceHandle, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override
    {
        if (bFails)
            return false;
        // Fill first, then copy. Whatever the copy does not cover keeps the 0x04 padding,
        // including every byte beyond nStored.
        std::fill_n(pBuffer, nBufferSize, uint8_t{0x04});
        // Clipped to the caller's buffer size, so a long vector never overruns it.
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), nBufferSize), pBuffer);
        *pnLength = nStored;
        return true;
    }
    bool VendorOrClassRequest(UsbDeviceHandle, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t,
                              uint8_t*, uint32_t*) override
    {
        return false;
    }
    uint32_t GetLastError() override { return 0; }
};

// Builds a 9-byte configuration descriptor and a 9-byte vendor-class (0xFF) interface descriptor
// declaring two endpoints, then appends the given descriptors in order.
std::vector<uint8_t> Config(std::initializer_list<std::vector<uint8_t>> descriptors)
{
    std::vector<uint8_t> out = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0};
    for (const auto& d : descriptors)
        out.insert(out.end(), d.begin(), d.end());
    // wTotalLength comes from the final size. Only its low byte is written, which holds for every
    // block built here, the largest being 45 bytes.
    out[2] = static_cast<uint8_t>(out.size());
    return out;
}

// Builds a 7-byte endpoint descriptor (type 5) with wMaxPacketSize little-endian: 1024 is stored
// as 0x00, 0x04, and the interval is 0.
std::vector<uint8_t> Endpoint(uint8_t bAddress, uint8_t bAttributes, uint16_t wMaxPacket)
{
    return {7,
            5,
            bAddress,
            bAttributes,
            static_cast<uint8_t>(wMaxPacket),
            static_cast<uint8_t>(wMaxPacket >> 8),
            0};
}

// Address 0x81 has the direction bit set, making endpoint 1 IN; attributes 0x02 mark a bulk
// endpoint.
std::vector<uint8_t> BulkIn(uint16_t wMaxPacket)
{
    return Endpoint(0x81, 0x02, wMaxPacket);
}

struct DescriptorCase {
    const char* pszName;
    std::vector<uint8_t> bytes;
    uint32_t nStored; // how many of the bytes the library says it stored
    // Expected class, where 0, 1 and 2 stand for full speed, high speed and SuperSpeed as the case
    // names state. By the first bulk-in's packet size, 64 gives 0, 65 to 512 give 1, and 513 and
    // up give 2.
    uint32_t nClass;
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os)
{
    *os << c.pszName;
}

std::vector<DescriptorCase> DescriptorCases()
{
    // superSpeed is 25 bytes, with its bulk-in endpoint starting at byte 18. The cut-off cases
    // store 22, 20 and 19 of those bytes, stopping inside that endpoint.
    const std::vector<uint8_t> superSpeed = Config({BulkIn(1024)});
    std::vector<uint8_t> cutInPacketSize = Config({BulkIn(1024)});
    // A descriptor whose length byte is 0 stops the walk before the bulk-in behind it, so the
    // result is class 0.
    std::vector<uint8_t> zeroLength = Config({{0, 4, 0, 0}, BulkIn(1024)});
    // Its first descriptor claims 200 bytes, far past the block's end, so the bulk-in after it is
    // never reached.
    std::vector<uint8_t> pastTheEnd = Config({{200, 0x24, 1, 2}, BulkIn(1024)});
    return {
        {"NineBytesIsHighSpeed", {9, 2, 9, 0, 0, 1, 0, 0x80, 50}, 9, 1},
        {"EmptyIsHighSpeed", {}, 0, 1},
        {"BulkIn64IsFullSpeed", Config({BulkIn(64)}), 0, 0},
        {"BulkIn65IsHighSpeed", Config({BulkIn(65)}), 0, 1},
        {"BulkIn512IsHighSpeed", Config({BulkIn(512)}), 0, 1},
        {"BulkIn513IsSuperSpeed", Config({BulkIn(513)}), 0, 2},
        {"BulkIn1024IsSuperSpeed", superSpeed, 0, 2},
        {"BulkOutAndInterruptInPassedOver",
         Config({Endpoint(0x01, 0x02, 1024),
                 Endpoint(0x82, 0x03, 1024),
                 {6, 0x30, 0, 0, 0, 0},
                 BulkIn(512)}),
         0, 1},
        {"OnlyTheFirstBulkInCounts", Config({BulkIn(64), BulkIn(1024)}), 0, 0},
        {"NoBulkInIsFullSpeed", Config({Endpoint(0x01, 0x02, 1024), Endpoint(0x82, 0x03, 1024)}), 0,
         0},
        {"ZeroLengthByteEndsTheWalk", zeroLength, 0, 0},
        {"CutOffBeforePacketSize", cutInPacketSize,
         static_cast<uint32_t>(cutInPacketSize.size() - 3), 0},
        {"CutOffBeforeAttributes", superSpeed, static_cast<uint32_t>(superSpeed.size() - 5), 0},
        {"CutOffAfterLengthByte", superSpeed, static_cast<uint32_t>(superSpeed.size() - 6), 0},
        {"LengthPointsPastTheEnd", pastTheEnd, 0, 0},
    };
}

class DescriptorClassification : public testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorClassification, ClassifiesByFirstBulkInWithoutReadingPastStoredLength)
{
    const DescriptorCase& c = GetParam();
    // nStored 0 in a case means the whole byte vector.
    const uint32_t nStored = c.nStored != 0 ? c.nStored : static_cast<uint32_t>(c.bytes.size());

    // Exactly the stored bytes on the heap: a read past them is caught by AddressSanitizer.
    std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.begin() + nStored);
    EXPECT_EQ(ClassifyConfigurationDescriptor(exact.data(), nStored), c.nClass);

    // Through the library: what lies beyond the stored length would read as SuperSpeed.
    CDescriptorLibrary library;
    library.bytes = c.bytes;
    library.nStored = nStored;
    EXPECT_EQ(GetUsbSpeedClass(library, 1), c.nClass);
    // Transfer sizes follow the class: 4096 for class 2 whatever the last argument; otherwise 1024
    // when that argument is 1 and 64 when it is 0.
    EXPECT_EQ(GetMaxTransferSize(library, 1, 1), c.nClass == 2 ? 4096u : 1024u);
    EXPECT_EQ(GetMaxTransferSize(library, 1, 0), c.nClass == 2 ? 4096u : 64u);
}

INSTANTIATE_TEST_SUITE_P(Table, DescriptorClassification, testing::ValuesIn(DescriptorCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A failed read gives class 0, and the transfer sizes fall back to their non-SuperSpeed values.
TEST(UsbSpeedClass, FailedDescriptorReadIsUnclassified)
{
    CDescriptorLibrary library;
    library.bytes = Config({BulkIn(1024)});
    library.bFails = true;
    EXPECT_EQ(GetUsbSpeedClass(library, 1), 0u);
    EXPECT_EQ(GetMaxTransferSize(library, 1, 1), 1024u);
    EXPECT_EQ(GetMaxTransferSize(library, 1, 0), 64u);
}

TEST(UsbSpeedClass, StoredLengthAboveTheBufferIsNotBelieved)
{
    // A walk over a zero-free tail would run off the 1024-byte buffer if the claim were used.
    CDescriptorLibrary library;
    library.bytes = std::vector<uint8_t>(1024, 0x01);
    // A claim of 100000 bytes for a 1024-byte buffer yields class 0 rather than a walk over the
    // claimed length.
    library.nStored = 100000;
    EXPECT_EQ(GetUsbSpeedClass(library, 1), 0u);
}

// The operating system's side of loading, recording what it was asked.
class CFakeLoader final : public IUsbAccessLoader {
public:
    bool bHasPath = true;
    std::wstring executablePath = L"C:\\Program Files\\VQ\\updater.exe";
    bool bLibraryPresent = true;
    // Defaults to the library's own limit; TakesThePathLimitOfThePlatform raises it.
    size_t nPathLimit = kMaxLibraryPathChars;
    std::vector<std::wstring> directoriesAdded;
    std::vector<std::wstring> loads;
    CDescriptorLibrary library;

    bool GetExecutablePath(std::wstring& path) override
    {
        path = executablePath;
        return bHasPath;
    }
    // The limit LoadUsbAccessLibrary applies both to the executable path and to the library path
    // built from it.
    size_t PathLimitChars() const override { return nPathLimit; }
    void AddLibraryDirectory(const std::wstring& directory) override
    {
        directoriesAdded.push_back(directory);
    }
    IUsbAccessLibrary* LoadAccessLibrary(const std::wstring& path) override
    {
        loads.push_back(path);
        return bLibraryPresent ? &library : nullptr;
    }
};

// Both calls must succeed. The directory is added on each call, but the loader is asked to load
// only once.
TEST(LoadUsbAccessLibrary, LoadsFromTheExecutablesDirectoryOnce)
{
    CFakeLoader loader;
    CUsbAccessLibrary library(loader);
    EXPECT_FALSE(library.IsLoaded());

    EXPECT_TRUE(LoadUsbAccessLibrary(library));
    EXPECT_TRUE(LoadUsbAccessLibrary(library));

    EXPECT_TRUE(library.IsLoaded());
    // The path is worked out on every call; the library is loaded only once.
    EXPECT_EQ(loader.directoriesAdded,
              (std::vector<std::wstring>{L"C:\\Program Files\\VQ", L"C:\\Program Files\\VQ"}));
    // The library name StUSBD.dll takes the place of the executable's file name, in the same
    // directory.
    EXPECT_EQ(loader.loads, std::vector<std::wstring>{L"C:\\Program Files\\VQ\\StUSBD.dll"});
}

TEST(LoadUsbAccessLibrary, KeepsTheSeparatorOfTheExecutablePath)
{
    CFakeLoader loader;
    loader.executablePath = L"/opt/vqd/bin/vqd-display-fw-updater";
    CUsbAccessLibrary library(loader);
    EXPECT_TRUE(LoadUsbAccessLibrary(library));
    // The separator found in the executable path is the one placed before the library name.
    EXPECT_EQ(loader.loads, std::vector<std::wstring>{L"/opt/vqd/bin/StUSBD.dll"});
}

TEST(LoadUsbAccessLibrary, MissingLibraryFailsAndIsTriedAgain)
{
    CFakeLoader loader;
    loader.bLibraryPresent = false;
    CUsbAccessLibrary library(loader);
    // A failed load leaves the wrapper unloaded, so the next call tries the load again.
    EXPECT_FALSE(LoadUsbAccessLibrary(library));
    EXPECT_FALSE(LoadUsbAccessLibrary(library));
    EXPECT_EQ(loader.loads.size(), 2u);

    // Every call fails until the slots are set, with "module not found".
    uint32_t nLength = 0;
    uint8_t buffer[16];
    EXPECT_FALSE(library.GetConfigurationDescriptor(1, buffer, sizeof buffer, &nLength));
    EXPECT_FALSE(library.VendorOrClassRequest(1, 0x40, 0x82, 0x81, 0, 1, buffer, &nLength));
    EXPECT_EQ(library.GetLastError(), 126u);

    loader.bLibraryPresent = true;
    // The wrapper forwards to the fake's library, so bytes set after the load are what it reads: a
    // 1024-byte bulk-in gives class 2.
    EXPECT_TRUE(LoadUsbAccessLibrary(library));
    loader.library.bytes = Config({BulkIn(1024)});
    loader.library.nStored = static_cast<uint32_t>(loader.library.bytes.size());
    EXPECT_EQ(GetUsbSpeedClass(library, 1), 2u);
}

TEST(LoadUsbAccessLibrary, RefusesPathsItCannotWorkWith)
{
    struct PathCase {
        const char* pszName;
        bool bHasPath;
        std::wstring path;
    };
    const std::wstring longDirectory(246, L'd');
    const PathCase cases[] = {
        {"no executable path", false, L"C:\\VQ\\updater.exe"},
        {"empty path", true, L""},
        {"no separator", true, L"updater.exe"},
        {"path of 260 characters", true, L"C:\\" + std::wstring(257, L'x')},
        {"library path of 260 characters", true, L"C:\\" + longDirectory + L"\\u.exe"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CFakeLoader loader;
        loader.bHasPath = c.bHasPath;
        loader.executablePath = c.path;
        CUsbAccessLibrary library(loader);
        EXPECT_FALSE(LoadUsbAccessLibrary(library));
        // Each refusal comes before any load is attempted.
        EXPECT_TRUE(loader.loads.empty());
    }
}

TEST(LoadUsbAccessLibrary, TakesThePathLimitOfThePlatform)
{
    // A Linux install under a deep directory: far beyond the Windows limit, well within the
    // platform's own.
    const std::wstring directory = L"/home/" + std::wstring(300, L'd');
    CFakeLoader loader;
    loader.nPathLimit = 4096;
    loader.executablePath = directory + L"/vqd-display-fw-updater";
    CUsbAccessLibrary library(loader);
    EXPECT_TRUE(LoadUsbAccessLibrary(library));
    EXPECT_EQ(loader.loads, std::vector<std::wstring>{directory + L"/StUSBD.dll"});

    // The limit still holds, for the executable and for the library beside it.
    for (const std::wstring& path :
         {L"/" + std::wstring(4095, L'x'), L"/" + std::wstring(4086, L'd') + L"/u"}) {
        // The first path is 4096 characters, refused at a limit of 4096. The second executable
        // path is 4089 characters, but its library path, "/" plus 4086 and "/StUSBD.dll", is 4098.
        CFakeLoader tooLong;
        tooLong.nPathLimit = 4096;
        tooLong.executablePath = path;
        CUsbAccessLibrary refused(tooLong);
        EXPECT_FALSE(LoadUsbAccessLibrary(refused)) << path.size();
        EXPECT_TRUE(tooLong.loads.empty());
    }
}

} // namespace
