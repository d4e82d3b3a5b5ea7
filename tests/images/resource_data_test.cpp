/*
 * Checks CResourceData, which looks up a resource through an IResourceSource, builds a buffer of
 * zero-filled headroom followed by the resource's bytes, and hands that buffer to an
 * IResourceDataIO writer on each Execute. Mocks of the source and the writer let the tests make
 * each lookup step fail or return extreme sizes, and count Free calls so that every successful
 * Load is released exactly once. A construction failure is kept and returned by both GetError and
 * Execute without touching the writer. The last tests check that the embedded sample images are
 * varied and that the built-in package records name them.
 */
#include "core/win_error.h"
#include "images/data_info.h"
#include "images/firmware/embedded_resources.h"
#include "images/firmware_package.h"
#include "images/resource_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrictMock;
using Bytes = std::vector<uint8_t>;

// Write is the only method the tests expect; used as a StrictMock, any other or extra call fails
// the test.
class MockWriter : public IResourceDataIO {
public:
    MOCK_METHOD(uint32_t, Write, (const uint8_t* pData, const uint64_t* pnCount), (override));
    MOCK_METHOD(uint32_t, Read, (uint8_t * pBuffer, const uint64_t* pnCount), (override));
};

// Stands in for the resource host so that Load, Size and Lock can fail or return extreme values.
class MockSource : public IResourceSource {
public:
    MOCK_METHOD(ResourceHandle, Find, (const wchar_t* pszType, uint16_t wId), (override));
    MOCK_METHOD(ResourceHandle, Load, (ResourceHandle hFound), (override));
    MOCK_METHOD(uint64_t, Size, (ResourceHandle hFound), (override));
    MOCK_METHOD(const uint8_t*, Lock, (ResourceHandle hLoaded), (override));
    MOCK_METHOD(void, Free, (ResourceHandle hLoaded), (override));
};

// Records what the writer was handed.
struct Received {
    Bytes bytes;
    int nCalls = 0;
};

// Write action that copies the *pnCount bytes it is handed, counts the call and returns dwResult,
// so a test can check both the bytes and that the result passes through.
auto Capture(Received& received, uint32_t dwResult = kErrorSuccess)
{
    return Invoke([&received, dwResult](const uint8_t* pData, const uint64_t* pnCount) {
        received.bytes.assign(pData, pData + *pnCount);
        ++received.nCalls;
        return dwResult;
    });
}

// Fetches a resource's bytes straight from the embedded source with no checks, so the id must
// exist.
Bytes EmbeddedBytes(uint16_t wId)
{
    IResourceSource& resources = EmbeddedResources();
    ResourceHandle hFound = resources.Find(kFirmwareResourceType, wId);
    const uint8_t* p = resources.Lock(resources.Load(hFound));
    return Bytes(p, p + resources.Size(hFound));
}

// Headroom of 0 and 64 over the two images; the writer returns 1234 to show that Execute passes
// its result through unchanged.
TEST(CResourceDataTest, HandsTheEmbeddedImagesWithTheirHeadroomToTheWriter)
{
    struct {
        uint16_t wId;
        uint64_t nHeadroom;
        uint64_t nExpectedSize;
    } cases[] = {
        {kDispFwImageResourceId, 0, 393232},
        {kFX3ImageResourceId, 0, 151660},
        {kFX3ImageResourceId, 64, 151660},
    };
    for (const auto& c : cases) {
        StrictMock<MockWriter> writer;
        Received received;
        // Exactly two Write calls, one for each Execute below.
        EXPECT_CALL(writer, Write(_, _)).Times(2).WillRepeatedly(Capture(received, 1234));

        CResourceData data(&writer, c.nHeadroom, EmbeddedResources(), c.wId, kFirmwareResourceType);
        ASSERT_EQ(data.GetError(), kErrorSuccess) << c.wId;
        EXPECT_EQ(data.GetResourceSize(), c.nExpectedSize) << c.wId;
        // The writer's result comes back unchanged, and a second Execute hands the same bytes.
        EXPECT_EQ(data.Execute(), 1234u);
        const Bytes first = received.bytes;
        EXPECT_EQ(data.Execute(), 1234u);
        EXPECT_EQ(received.bytes, first);

        // The writer sees headroom plus resource size: 64 + 151660 = 151724 bytes in the last
        // case.
        ASSERT_EQ(received.bytes.size(), c.nHeadroom + c.nExpectedSize) << c.wId;
        EXPECT_EQ(Bytes(received.bytes.begin(), received.bytes.begin() + c.nHeadroom),
                  Bytes(c.nHeadroom, 0))
            << "headroom is zero-filled";
        EXPECT_EQ(Bytes(received.bytes.begin() + c.nHeadroom, received.bytes.end()),
                  EmbeddedBytes(c.wId));
    }
}

// Lookups that find nothing (an unknown id, id 0, another type or no type) all give
// kErrorInvalidParameter, and the StrictMock writer proves Execute then never writes.
TEST(CResourceDataTest, MissingResourceGivesInvalidParameterAndNeverCallsTheWriter)
{
    struct {
        const char* pszName;
        const wchar_t* pszType;
        uint16_t wId;
    } cases[] = {
        {"unknown id", kFirmwareResourceType, 351},
        {"id 0", kFirmwareResourceType, 0},
        {"other type", L"RCDATA", kDispFwImageResourceId},
        {"no type", nullptr, kDispFwImageResourceId},
    };
    for (const auto& c : cases) {
        StrictMock<MockWriter> writer; // any call fails the test
        CResourceData data(&writer, 0, EmbeddedResources(), c.wId, c.pszType);
        EXPECT_EQ(data.GetError(), kErrorInvalidParameter) << c.pszName;
        EXPECT_EQ(data.Execute(), kErrorInvalidParameter) << c.pszName;
    }
}

// The type is found despite a different letter case; with headroom 0 the buffer size equals the
// resource's 151660 bytes.
TEST(CResourceDataTest, TypeNameMatchesWithoutRegardToCaseAsOnWindows)
{
    StrictMock<MockWriter> writer;
    CResourceData data(&writer, 0, EmbeddedResources(), kFX3ImageResourceId, L"fpgarbf_Files");
    EXPECT_EQ(data.GetError(), kErrorSuccess);
    EXPECT_EQ(data.GetBufferSize(), 151660u);
}

// The resource host's failures after Find, and that a loaded resource is always released.
TEST(CResourceDataTest, ReleasesTheLoadedResourceOnEveryPath)
{
    // Static so the handles built from its addresses stay valid; the two handles only need to be
    // distinct and non-null.
    static const uint8_t kBytes[] = {1, 2, 3, 4, 5};
    const ResourceHandle hFound = &kBytes[0];
    const ResourceHandle hLoaded = &kBytes[1];
    struct {
        const char* pszName;
        ResourceHandle hLoad; // what Load returns
        uint64_t nSize;       // what Size returns
        uint64_t nHeadroom;
        const uint8_t* pLocked; // what Lock returns
        int nFrees;
        uint32_t dwExpected;
    } cases[] = {
        {"loaded", hLoaded, 5, 3, kBytes, 1, kErrorSuccess},
        {"cannot load", nullptr, 5, 0, kBytes, 0, kErrorInvalidParameter},
        {"cannot lock", hLoaded, 5, 0, nullptr, 1, kErrorInvalidParameter},
        {"size beyond the address space", hLoaded, uint64_t{1} << 63, 0, kBytes, 1,
         kErrorNotEnoughMemory},
        {"headroom overflows the size", hLoaded, 5, ~uint64_t{0} - 2, kBytes, 1,
         kErrorNotEnoughMemory},
    };
    // With headroom ~0 - 2 and size 5 the sum wraps to 2, so the total must be checked before
    // allocating; a size of 2^63 is refused as beyond the address space. Only the row where Load
    // returns null expects no Free.
    for (const auto& c : cases) {
        MockSource source;
        EXPECT_CALL(source, Find(_, 350)).WillOnce(Return(hFound));
        EXPECT_CALL(source, Load(hFound)).WillOnce(Return(c.hLoad));
        ON_CALL(source, Size(hFound)).WillByDefault(Return(c.nSize));
        ON_CALL(source, Lock(hLoaded)).WillByDefault(Return(c.pLocked));
        // Size and Lock are allowed but not required, since an early failure may skip them.
        EXPECT_CALL(source, Size(_)).Times(::testing::AtMost(1));
        EXPECT_CALL(source, Lock(_)).Times(::testing::AtMost(1));
        EXPECT_CALL(source, Free(hLoaded)).Times(c.nFrees);

        StrictMock<MockWriter> writer;
        Received received;
        if (c.dwExpected == kErrorSuccess)
            EXPECT_CALL(writer, Write(_, _)).WillOnce(Capture(received));
        {
            // Scoped so the object is gone before the source's expectations are verified, whether
            // Free comes during construction or destruction.
            CResourceData data(&writer, c.nHeadroom, source, 350, kFirmwareResourceType);
            EXPECT_EQ(data.GetError(), c.dwExpected) << c.pszName;
            EXPECT_EQ(data.Execute(), c.dwExpected) << c.pszName;
        }
        if (c.dwExpected == kErrorSuccess) {
            // 3 bytes of zero headroom, then the 5 locked bytes.
            EXPECT_EQ(received.bytes, (Bytes{0, 0, 0, 1, 2, 3, 4, 5}));
        }
        ::testing::Mock::VerifyAndClearExpectations(&source);
    }
}

TEST(EmbeddedImagesTest, SampleImagesAreNotUniform)
{
    // A uniform image would hide offset and block-order faults in everything that moves it.
    for (uint16_t wId : {kFX3ImageResourceId, kDispFwImageResourceId}) {
        const Bytes bytes = EmbeddedBytes(wId);
        // More than 200 of the 256 possible byte values must occur.
        EXPECT_GT(std::set<uint8_t>(bytes.begin(), bytes.end()).size(), 200u) << wId;
    }
}

// The package is assembled from the built-in info records, so these values pin what g_DispFwInfo
// and g_FX3Info carry.
TEST(DataInfoTest, BuiltInPackageNamesTheEmbeddedImages)
{
    const FirmwarePackage package{g_DispFwInfo.m_pszPackageName, &g_DispFwInfo, &g_FX3Info};
    EXPECT_STREQ(package.name, L"v1.04.00");
    EXPECT_EQ(package.pDispFwInfo->m_nVersion, 0x010400u);
    EXPECT_EQ(package.pDispFwInfo->m_nResourceId, 350u);
    EXPECT_EQ(package.pDispFwInfo->m_dwFlashArg, 0u);
    EXPECT_EQ(package.pDispFwInfo->m_bEncrypted, 1u);
    EXPECT_EQ(package.pFX3Info->m_nVersion, 0x238u);
    EXPECT_EQ(package.pFX3Info->m_nResourceId, 137u);
}

} // namespace
