/*
 * Tests the Win32 platform layer against the real system. Resources read from the module are
 * compared byte for byte with the copies linked into the program, and missing resources must fail
 * with null and the system's reason. The last-error reader, the clock and the PATH folder filter
 * are checked directly. The D2XX wrapper is driven with no usable library and must answer every
 * call with no device. Module loading is checked for lookup by name and by ordinal, and for
 * freeing the library exactly once or keeping it for the process.
 */
#include "core/run_stop.h"
#include "core/utf8.h"
#include "images/firmware/embedded_resources.h"
#include "platform/win32/win32_d2xx.h"
#include "platform/win32/win32_library_load.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The images the resource script embedded, against the copies linked into the same program.
TEST(Win32Resources, ServesBothImagesByteExactUnderTheTypeAndIds)
{
    CWin32ModuleResources resources;
    // The linked-in copies are the reference each resource from the module must match.
    IResourceSource& embedded = EmbeddedResources();
    // Type names compare without regard to case, as the updater's other platforms follow.
    for (const wchar_t* type : {kFirmwareResourceType, L"fpgarbf_files"}) {
        // Each of the two type spellings is tried with each of the two ids, giving four lookups.
        for (const uint16_t id : {kFX3ImageResourceId, kDispFwImageResourceId}) {
            SCOPED_TRACE(id);
            // Find, Load and Lock form a chain: each step takes the handle the previous step
            // returned.
            const ResourceHandle found = resources.Find(type, id);
            ASSERT_NE(found, nullptr);
            const ResourceHandle loaded = resources.Load(found);
            ASSERT_NE(loaded, nullptr);
            const uint8_t* pBytes = resources.Lock(loaded);
            ASSERT_NE(pBytes, nullptr);

            // The reference is always looked up under kFirmwareResourceType, whichever spelling
            // the module lookup used.
            const ResourceHandle expectedFound = embedded.Find(kFirmwareResourceType, id);
            ASSERT_NE(expectedFound, nullptr);
            const uint64_t nExpected = embedded.Size(expectedFound);
            const uint8_t* pExpected = embedded.Lock(embedded.Load(expectedFound));
            // An empty reference would make std::equal pass trivially, so a non-zero size is
            // required first.
            ASSERT_GT(nExpected, 0u);
            ASSERT_EQ(resources.Size(found), nExpected);
            // This three-iterator form reads nExpected bytes from both buffers; the size check
            // above makes sure the module's image holds that many.
            EXPECT_TRUE(std::equal(pBytes, pBytes + nExpected, pExpected));
            // Only the loaded handle is freed; the handle from Find is not passed to Free.
            resources.Free(loaded);
        }
    }
    // The two images are different files: the ids are not crossed.
    EXPECT_NE(resources.Size(resources.Find(kFirmwareResourceType, kFX3ImageResourceId)),
              resources.Size(resources.Find(kFirmwareResourceType, kDispFwImageResourceId)));
}

TEST(Win32Resources, AMissingResourceFailsWithNullAndTheSystemsReason)
{
    CWin32ModuleResources resources;
    struct Case {
        const wchar_t* type;
        uint16_t id;
        uint32_t error;
    };
    // For example, id 138 under the right type gives the name error, while an unknown type gives
    // the type error before any id is considered.
    const Case cases[] = {
        {kFirmwareResourceType, 138, ERROR_RESOURCE_NAME_NOT_FOUND},
        {kFirmwareResourceType, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {L"OTHER_FILES", kFX3ImageResourceId, ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Clearing the error first stops a code left by an earlier call from satisfying the check.
        SetLastError(0);
        EXPECT_EQ(resources.Find(c.type, c.id), nullptr);
        EXPECT_EQ(Win32LastOsError(), c.error);
    }
    // A null type is checked only for the null result, not for an error code.
    EXPECT_EQ(resources.Find(nullptr, kFX3ImageResourceId), nullptr);
    // A failed step hands its null on: every later step fails without touching the system.
    EXPECT_EQ(resources.Load(nullptr), nullptr);
    EXPECT_EQ(resources.Size(nullptr), 0u);
    EXPECT_EQ(resources.Lock(nullptr), nullptr);
    resources.Free(nullptr);
}

TEST(Win32LastOsError, IsTheSystemsLastErrorOfTheCallingThread)
{
    // Assigning to LastOsErrorFn also checks at compile time that the function fits that type.
    const LastOsErrorFn fn = &Win32LastOsError;
    // 0xE0000001 has its top bits set, so any narrowing or sign change of the value would show
    // here.
    for (const DWORD error : {DWORD{0}, DWORD{ERROR_ACCESS_DENIED}, DWORD{0xE0000001}}) {
        SetLastError(error);
        EXPECT_EQ(fn(), error);
    }
}

TEST(Win32Clock, MovesForwardAndSleepsAtLeastTheDuration)
{
    IClock& clock = CWin32Clock::Instance();
    const auto t0 = clock.Now();
    clock.Sleep(std::chrono::milliseconds(30));
    const auto t1 = clock.Now();
    // The two readings must be at least the slept 30 ms apart.
    EXPECT_GE(t1 - t0, std::chrono::milliseconds(30));
    // A later reading may not come before an earlier one.
    EXPECT_GE(clock.Now(), t1);
}

TEST(Win32Clock, ASleepOfAStoppedRunEndsAtOnce)
{
    IClock& clock = CWin32Clock::Instance();
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the scope is made, so the sleep below starts in a run that is
    // already stopped.
    const CRunStopScope scope(stop.get_token());
    const auto t0 = clock.Now();
    clock.Sleep(std::chrono::seconds(60));
    // Far below the minute asked for: the stop ended it, whatever the machine's load.
    EXPECT_LT(clock.Now() - t0, std::chrono::seconds(30));
}

bool SystemHasFtd2xx()
{
    wchar_t dir[MAX_PATH] = {};
    // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small,
    // so both cases count as no library.
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::wstring path = std::wstring(dir) + L"\\FTD2XX.dll";
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every operation of a D2XX without its library: no device, never a loader error.
void ExpectNoDevice(CWin32D2xx& d2xx)
{
    EXPECT_FALSE(d2xx.Loaded());

    // Outputs are preset to values the wrapper would not produce (99, 'x', a non-null handle, 7),
    // so each later check shows that the wrapper itself wrote the no-device value.
    uint32_t n = 99;
    // Counting succeeds and reports zero devices, rather than returning an error.
    EXPECT_EQ(d2xx.ListDevicesCount(&n, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(d2xx.CreateDeviceInfoList(&n), kD2xxOk);
    EXPECT_EQ(n, 0u);

    std::array<char, kD2xxListSerialSize> serial;
    serial.fill('x');
    EXPECT_EQ(d2xx.ListDeviceSerial(0, serial.data(), kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxDeviceNotFound);
    // The serial buffer is emptied on failure, so no leftover 'x' text can be read as a serial
    // number.
    EXPECT_EQ(serial[0], 0);

    uint32_t flags = 0, type = 0, id = 0, loc = 0;
    char detailSerial[kD2xxDetailSerialSize] = {};
    char description[kD2xxDetailDescriptionSize] = {};
    D2xxHandle listed = nullptr;
    EXPECT_EQ(
        d2xx.GetDeviceInfoDetail(0, &flags, &type, &id, &loc, detailSerial, description, &listed),
        kD2xxDeviceNotFound);

    D2xxHandle h = reinterpret_cast<D2xxHandle>(1);
    EXPECT_EQ(d2xx.Open(0, &h), kD2xxDeviceNotFound);
    EXPECT_EQ(h, nullptr);
    h = reinterpret_cast<D2xxHandle>(1);
    EXPECT_EQ(d2xx.OpenByLocation(0x21, kD2xxOpenByLocation, &h), kD2xxDeviceNotFound);
    EXPECT_EQ(h, nullptr);

    // A handle from elsewhere reaches no library either.
    const D2xxHandle stray = reinterpret_cast<D2xxHandle>(0x1000);
    int32_t port = 7;
    EXPECT_EQ(d2xx.GetComPortNumber(stray, &port), kD2xxDeviceNotFound);
    EXPECT_EQ(port, -1);
    uint8_t buffer[4] = {};
    uint32_t done = 99;
    EXPECT_EQ(d2xx.Read(stray, buffer, sizeof buffer, &done), kD2xxDeviceNotFound);
    EXPECT_EQ(done, 0u);
    done = 99;
    EXPECT_EQ(d2xx.Write(stray, buffer, sizeof buffer, &done), kD2xxDeviceNotFound);
    EXPECT_EQ(done, 0u);
    uint32_t queued = 99;
    EXPECT_EQ(d2xx.GetQueueStatus(stray, &queued), kD2xxDeviceNotFound);
    EXPECT_EQ(queued, 0u);
    EXPECT_EQ(d2xx.ResetDevice(stray), kD2xxDeviceNotFound);
    EXPECT_EQ(d2xx.SetUSBParameters(stray, 65536, 65536), kD2xxDeviceNotFound);
    EXPECT_EQ(d2xx.SetChars(stray, 0, 0, 0, 0), kD2xxDeviceNotFound);
    EXPECT_EQ(d2xx.SetTimeouts(stray, 0, 0), kD2xxDeviceNotFound);
    EXPECT_EQ(d2xx.SetLatencyTimer(stray, 2), kD2xxDeviceNotFound);
    EXPECT_EQ(d2xx.SetBitMode(stray, 0, kD2xxBitModeMpsse), kD2xxDeviceNotFound);
    EXPECT_EQ(d2xx.Close(stray), kD2xxDeviceNotFound);
}

TEST(Win32D2xx, WithoutTheLibraryThereIsNoDevice)
{
    // Where the DLL exists, the wrapper could load it and see real devices, so the test cannot
    // expect none.
    if (SystemHasFtd2xx())
        GTEST_SKIP() << "this system has the bridge vendor's library";
    CWin32D2xx d2xx;
    ExpectNoDevice(d2xx);
}

TEST(Win32D2xx, ALibraryWithoutTheEntryPointsIsNoLibrary)
{
    // A system library that exists but exports none of the bridge's functions.
    CWin32D2xx d2xx(L"kernel32.dll");
    ExpectNoDevice(d2xx);
    EXPECT_EQ(d2xx.LoadFailure().kind, CWin32LibraryFailure::EKind::kEntryPointsMissing);

    CWin32D2xx absent(L"no-such-bridge-library.dll");
    EXPECT_FALSE(absent.Loaded());
    EXPECT_EQ(absent.LoadFailure().kind, CWin32LibraryFailure::EKind::kNotFound);
}

// Only absolute folders of PATH are searched: an empty or relative entry would name the current
// folder or one below it.
TEST(Win32LibraryLoad, TakesOnlyTheAbsoluteFoldersOfPath)
{
    // Tracing the third case: the quoted folder loses its quotes; the empty entry, ".", "drivers",
    // the drive-relative "D:relative" and the driveless "\rooted" are dropped; and "C:\" loses its
    // trailing separator to become "C:".
    const struct {
        const wchar_t* pszPath;
        std::vector<std::wstring> folders;
    } cases[] = {
        {L"", {}},
        {L"C:\\Windows;C:\\Program Files\\VQ\\", {L"C:\\Windows", L"C:\\Program Files\\VQ"}},
        {L"\"D:\\Camera Driver\";;.;drivers;D:relative;\\rooted;C:\\",
         {L"D:\\Camera Driver", L"C:"}},
        {L"\\\\server\\share\\lib;c:/forward/slashes/",
         {L"\\\\server\\share\\lib", L"c:/forward/slashes"}},
        {L";;;", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Win32AbsolutePathFolders(c.pszPath), c.folders) << ToUtf8(c.pszPath);
}

TEST(Win32D2xx, OutputPointersAreChecked)
{
    CWin32D2xx d2xx(L"kernel32.dll");
    // The library here is not usable, yet null outputs give kD2xxInvalidParameter rather than
    // kD2xxDeviceNotFound, so pointers are checked before the library is consulted.
    EXPECT_EQ(d2xx.ListDevicesCount(nullptr, kD2xxListNumberOnly), kD2xxInvalidParameter);
    EXPECT_EQ(d2xx.CreateDeviceInfoList(nullptr), kD2xxInvalidParameter);
    EXPECT_EQ(d2xx.Open(0, nullptr), kD2xxInvalidParameter);
    EXPECT_EQ(d2xx.Read(nullptr, nullptr, 4, nullptr), kD2xxInvalidParameter);
}

// The ordinal under which a loaded module exports a name, read from its export directory; 0
// when it has none.
WORD OrdinalOfExport(HMODULE hModule, const char* pszName)
{
    const auto* pBase = reinterpret_cast<const BYTE*>(hModule);
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    // e_lfanew is the offset from the image base to the NT headers; every other address read below
    // is an RVA added to the same base.
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0)
        return 0;
    const auto* pExports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(pBase + directory.VirtualAddress);
    // Names and name-ordinals are parallel arrays: entry i of the second array is the index into
    // the function table for name i.
    const auto* pNames = reinterpret_cast<const DWORD*>(pBase + pExports->AddressOfNames);
    const auto* pOrdinals = reinterpret_cast<const WORD*>(pBase + pExports->AddressOfNameOrdinals);
    for (DWORD i = 0; i < pExports->NumberOfNames; ++i)
        if (std::string_view(reinterpret_cast<const char*>(pBase + pNames[i])) == pszName)
            return static_cast<WORD>(pExports->Base + pOrdinals[i]);
    return 0;
}

TEST(Win32Module, ResolvesEntryPointsByNameAndByOrdinal)
{
    // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system folder.
    const CWin32Module kernel =
        CWin32Module::LoadQuietly(L"kernel32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_TRUE(kernel);
    using GetTickCountFn = DWORD(WINAPI*)();
    GetTickCountFn byName = nullptr;
    ASSERT_TRUE(kernel.Resolve("GetTickCount", byName));
    // The resolved pointer must equal what GetProcAddress gives for the copy of kernel32 already
    // in the process.
    EXPECT_EQ(reinterpret_cast<void (*)()>(byName),
              reinterpret_cast<void (*)()>(
                  GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount")));
    // Calling through the pointer shows it is usable with the WINAPI type it was resolved as.
    EXPECT_GT(byName(), 0u);

    const WORD wOrdinal = OrdinalOfExport(GetModuleHandleW(L"kernel32.dll"), "GetTickCount");
    ASSERT_NE(wOrdinal, 0);
    GetTickCountFn byOrdinal = nullptr;
    // This is the ordinal overload of Resolve; it must reach the same function as lookup by name.
    ASSERT_TRUE(kernel.Resolve(wOrdinal, byOrdinal));
    EXPECT_EQ(reinterpret_cast<void (*)()>(byOrdinal), reinterpret_cast<void (*)()>(byName));

    // What is not there is no entry point, and leaves none behind.
    GetTickCountFn missing = byName;
    EXPECT_FALSE(kernel.Resolve("NoSuchExportAnywhere", missing));
    EXPECT_EQ(missing, nullptr);
    const CWin32Module none =
        CWin32Module::LoadQuietly(L"no-such-library-anywhere.dll", LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The system's reason survives the error mode being put back.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
    EXPECT_FALSE(none);
    missing = byName;
    // An empty module resolves nothing and still clears the output.
    EXPECT_FALSE(none.Resolve("GetTickCount", missing));
    EXPECT_EQ(missing, nullptr);
}

TEST(Win32Module, FreesWhatItHoldsOnceUnlessToldToKeepIt)
{
    // A system library this program does not import, so that only the test loads it.
    const wchar_t* pszLibrary = L"mscms.dll";
    // The library must not be loaded already, or the unload check after the first block could not
    // be observed.
    ASSERT_EQ(GetModuleHandleW(pszLibrary), nullptr);
    {
        CWin32Module loaded = CWin32Module::LoadQuietly(pszLibrary, LOAD_LIBRARY_SEARCH_SYSTEM32);
        ASSERT_TRUE(loaded);
        CWin32Module moved(std::move(loaded));
        CWin32Module assigned;
        assigned = std::move(moved);
        // Each move empties its source, so only assigned owns the handle, and the library is freed
        // once when the block ends.
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(moved);
        EXPECT_TRUE(assigned);
        EXPECT_NE(GetModuleHandleW(pszLibrary), nullptr);
    }
    // The handle is gone, so the one owner released the library at scope exit.
    EXPECT_EQ(GetModuleHandleW(pszLibrary), nullptr);

    {
        CWin32Module kept = CWin32Module::LoadQuietly(pszLibrary, LOAD_LIBRARY_SEARCH_SYSTEM32);
        ASSERT_TRUE(kept);
        // This block must run after the first one: it leaves the library loaded for the rest of
        // the process, which would break the precondition checked above.
        kept.KeepForProcess();
    }
    EXPECT_NE(GetModuleHandleW(pszLibrary), nullptr);
}

} // namespace
