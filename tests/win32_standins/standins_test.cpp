// The Win32 boundary implementations over the stand-in libraries, under Wine: scripts/windows-sim
// runs this program with FTD2XX.dll and StCamD.dll in the prefix's system folder and StUSBD.dll
// beside it, all over one simulated display per process, whose options tests/CMakeLists.txt
// gives in VQD_SIM_OPTIONS.

#include "core/pe_image.h"
#include "core/utf8.h"
#include "device/usb_access.h"
#include "dispfw/disp_fw_image_ctrl.h"
#include "dispfw/ftdi_enumeration.h"
#include "dispfw/mpsse_link.h"
#include "images/firmware/embedded_resources.h"
#include "images/fx3_image_flash_ctrl.h"
#include "images/image_decrypt.h"
#include "images/usb_speed_class.h"
#include "platform/win32/win32_camera_library.h"
#include "platform/win32/win32_d2xx.h"
#include "platform/win32/win32_library_load.h"
#include "platform/win32/win32_module_path.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_usb_access.h"
#include "tests/scratch_dir.h"
#include "tests/win32_standins/standin_flash_dump.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// The options tests/CMakeLists.txt hands the stand-ins for this program.
constexpr uint16_t kSimFx3Version = 0x0241;

std::vector<uint8_t> EmbeddedImage(uint16_t wId)
{
    IResourceSource& resources = EmbeddedResources();
    const ResourceHandle found = resources.Find(L"FPGARBF_FILES", wId);
    if (found == nullptr)
        return {};
    const uint8_t* p = resources.Lock(resources.Load(found));
    return std::vector<uint8_t>(p, p + resources.Size(found));
}

class CProgressRecord final : public IProgressBarCtrl {
public:
    void SetProgress(float fPercent, const wchar_t*) override { percents.push_back(fPercent); }
    std::vector<float> percents;
};

TEST(StandinD2xx, EnumeratesTheSimulatedBridgeThroughFtd2xx)
{
    CWin32D2xx d2xx;
    ASSERT_TRUE(d2xx.Loaded());

    uint32_t nDevices = 0;
    EXPECT_EQ(d2xx.ListDevicesCount(&nDevices, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(nDevices, 2u);
    char serial[kD2xxListSerialSize] = {};
    EXPECT_EQ(d2xx.ListDeviceSerial(1, serial, kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxOk);
    EXPECT_STREQ(serial, "AVQD0001B");

    // As the device object leaves it: channel A open, then the enumeration of the channels.
    D2xxHandle hA = nullptr;
    ASSERT_EQ(d2xx.Open(0, &hA), kD2xxOk);
    ASSERT_NE(hA, nullptr);
    std::vector<FtdiDeviceRecord> records;
    ASSERT_EQ(EnumerateFtdiDevices(d2xx, records), 2);
    EXPECT_EQ(records[0].wVendorId, 0);
    EXPECT_EQ(records[0].nComPort, -1);
    EXPECT_EQ(records[1].wVendorId, 0x0403);
    EXPECT_EQ(records[1].wProductId, 0x6010);
    EXPECT_EQ(records[1].strSerialNumber, "AVQD0001B");
    EXPECT_EQ(records[1].strDescription, "VQ Display B");
    EXPECT_EQ(records[1].dwLocationId, 0x2012u);
    EXPECT_EQ(records[1].nComPort, 7);

    // The open channel is listed as open, and does not open a second time.
    uint32_t flags = 0, type = 0, id = 0, loc = 0;
    char detailSerial[kD2xxDetailSerialSize] = {};
    char description[kD2xxDetailDescriptionSize] = {};
    EXPECT_EQ(
        d2xx.GetDeviceInfoDetail(0, &flags, &type, &id, &loc, detailSerial, description, nullptr),
        kD2xxOk);
    EXPECT_EQ(flags & kD2xxFlagOpened, kD2xxFlagOpened);
    D2xxHandle hAgain = nullptr;
    EXPECT_NE(d2xx.OpenByLocation(0x2011, kD2xxOpenByLocation, &hAgain), kD2xxOk);
    EXPECT_EQ(hAgain, nullptr);

    EXPECT_EQ(d2xx.Close(hA), kD2xxOk);
    EXPECT_EQ(d2xx.OpenByLocation(0x2011, kD2xxOpenByLocation, &hAgain), kD2xxOk);
    EXPECT_NE(hAgain, nullptr);
    int32_t nPort = 99;
    EXPECT_EQ(d2xx.GetComPortNumber(hAgain, &nPort), kD2xxOk);
    EXPECT_EQ(nPort, -1); // channel A has no serial port
    EXPECT_EQ(d2xx.Close(hAgain), kD2xxOk);
}

// A whole display write as the update's worker makes it: the MPSSE link over the Win32 D2XX
// layer, waiting on the real clock, into the stand-in's flash.
TEST(StandinD2xx, TheDisplayWriterProgramsTheDecryptedImageOnTheRealClock)
{
    const std::vector<uint8_t> image = EmbeddedImage(kDispFwImageResourceId);
    ASSERT_FALSE(image.empty());
    std::vector<uint8_t> decrypted(image.size());
    int32_t nLength = static_cast<int32_t>(image.size());
    CScratchDir scratch("vqd-standin-write");
    ASSERT_TRUE(DecryptImage(image.data(), nLength, decrypted.data(), scratch / "Status.log"));

    CWin32D2xx d2xx;
    D2xxHandle hFtdi = nullptr;
    ASSERT_EQ(d2xx.Open(0, &hFtdi), kD2xxOk);
    CMpsseLink link(d2xx, CWin32Clock::Instance());
    link.Bind(hFtdi);
    CProgressRecord progress;
    CDispFwImageCtrl writer(link, hFtdi, &progress, 0, 1, scratch / "Status.log",
                            &Win32LastOsError);
    uint64_t nCount = image.size();
    const auto start = std::chrono::steady_clock::now();
    const uint32_t nResult = writer.Write(image.data(), &nCount);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("display image of %zu bytes written in %.2f s of real time\n", image.size(),
                seconds);
    RecordProperty("display_write_ms", static_cast<int>(seconds * 1000));
    EXPECT_EQ(nResult, 0u);
    EXPECT_TRUE(writer.ChannelClosed());
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100.0f);

    // The image, then erased bytes to the end of its last block (the display's older image
    // was longer: what lies behind that block is not the writer's).
    const size_t nBlocksEnd = (decrypted.size() + 65535) / 65536 * 65536;
    const FlashDump dump = DumpFlashes();
    ASSERT_GE(dump.display.size(), nBlocksEnd);
    EXPECT_TRUE(std::equal(decrypted.begin(), decrypted.end(), dump.display.begin()));
    EXPECT_TRUE(std::all_of(dump.display.begin() + static_cast<ptrdiff_t>(decrypted.size()),
                            dump.display.begin() + static_cast<ptrdiff_t>(nBlocksEnd),
                            [](uint8_t b) { return b == 0xFF; }));
}

TEST(StandinCameraAndUsb, ReadTheVersionsAndDescriptorAndWriteTheFx3Image)
{
    CWin32CameraLibrary camera;
    ASSERT_TRUE(camera.IsAvailable());
    const CameraHandle hCamera = camera.Open(0);
    ASSERT_NE(hCamera, kCameraHandleInvalid);
    // Open once: the program counts on it to find one display only.
    EXPECT_EQ(camera.Open(0), kCameraHandleInvalid);

    uint16_t w[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_TRUE(camera.GetVersion(hCamera, &w[0], &w[1], &w[2], &w[3]));
    EXPECT_EQ(w[3], kSimFx3Version);
    EXPECT_NE(w[0], 0xAAAA);
    const UsbDeviceHandle hUsb = camera.GetUsbDeviceHandle(hCamera);
    EXPECT_TRUE(IsValidUsbDeviceHandle(hUsb));

    // StUSBD.dll from the program's own folder, as the device layer loads it.
    CWin32UsbAccessLoader loader;
    CUsbAccessLibrary usb(loader);
    ASSERT_TRUE(usb.Load());
    EXPECT_EQ(GetUsbSpeedClass(usb, hUsb), 2u);
    EXPECT_EQ(GetMaxTransferSize(usb, hUsb, 1), 4096u);

    const std::vector<uint8_t> image = EmbeddedImage(kFX3ImageResourceId);
    ASSERT_FALSE(image.empty());
    CFX3ImageFlashCtrl writer(usb, hUsb, nullptr);
    uint64_t nCount = image.size();
    EXPECT_EQ(writer.Write(image.data(), &nCount), 0u);
    std::vector<uint8_t> readBack(image.size());
    EXPECT_EQ(writer.Read(readBack.data(), &nCount), 0u);
    EXPECT_EQ(readBack, image);
    EXPECT_EQ(DumpFlashes().fx3, image);

    // A refused request leaves its code as this thread's last error, read through the loader.
    uint8_t data[4] = {};
    uint32_t nMoved = 0;
    SetLastError(0);
    EXPECT_FALSE(usb.VendorOrClassRequest(hUsb + 1, kUsbRequestTypeVendorIn, kFx3FlashRequest,
                                          0x0081, 0, sizeof data, data, &nMoved));
    SetLastError(0); // what the caller does between the failure and its question
    EXPECT_EQ(usb.GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));

    camera.Close(hCamera);
    const CameraHandle hReopened = camera.Open(0);
    EXPECT_NE(hReopened, kCameraHandleInvalid);
    camera.Close(hReopened);
}

TEST(StandinCameraAndUsb, TheExecutablePathIsThisProgramsBesideItsUsbLibrary)
{
    CWin32UsbAccessLoader loader;
    std::wstring path;
    ASSERT_TRUE(loader.GetExecutablePath(path));
    EXPECT_TRUE(path.ends_with(L"\\test_win32_standins.exe")) << ToUtf8(path);
    const std::wstring usbLibrary = Win32FolderOf(path) + L"\\StUSBD.dll";
    EXPECT_NE(GetFileAttributesW(usbLibrary.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Missing libraries are no device, never a loader error or a box.
TEST(StandinCameraAndUsb, MissingLibrariesGiveNoDevice)
{
    // Not there at all, and there but without ordinal 288 (the D2XX stand-in has 16 exports).
    using EKind = CWin32LibraryFailure::EKind;
    const std::pair<const wchar_t*, EKind> cameras[] = {
        {L"NoSuchCameraLibrary.dll", EKind::kNotFound},
        {L"FTD2XX.dll", EKind::kEntryPointsMissing},
    };
    for (const auto& [pszName, kind] : cameras) {
        CWin32CameraLibrary camera(pszName);
        EXPECT_FALSE(camera.IsAvailable());
        EXPECT_EQ(camera.LoadFailure().kind, kind) << ToUtf8(pszName);
        EXPECT_EQ(camera.Open(0), kCameraHandleInvalid);
        uint16_t w[4] = {1, 2, 3, 4};
        EXPECT_FALSE(camera.GetVersion(kCameraHandleInvalid, &w[0], &w[1], &w[2], &w[3]));
        EXPECT_EQ(w[3], 4);
        EXPECT_EQ(camera.GetUsbDeviceHandle(kCameraHandleInvalid), kUsbDeviceHandleNone);
        camera.Close(kCameraHandleInvalid);
    }

    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    std::wstring path;
    ASSERT_TRUE(Win32ExecutablePath(path));
    const std::pair<std::wstring, EKind> missing[] = {
        {Win32FolderOf(path) + L"\\no-such-folder\\StUSBD.dll", EKind::kNotFound},
        {std::wstring(system) + L"\\FTD2XX.dll", EKind::kEntryPointsMissing},
        {L"", EKind::kNotFound},
    };
    for (const auto& [library, kind] : missing) {
        CWin32UsbAccessLoader loader;
        EXPECT_EQ(loader.LoadAccessLibrary(library), nullptr);
        EXPECT_EQ(loader.LoadFailure().kind, kind) << ToUtf8(library);
    }
}

// A library that is there but does not load is told apart from a missing one: the camera library
// whose import of StUSBD.dll cannot be found, and one of the other bitness. The first candidate
// that is there and fails is the one reported; a later one that loads is taken.
TEST(StandinLibraryLoading, SaysWhyALibraryThatIsThereDoesNotLoad)
{
    using EKind = CWin32LibraryFailure::EKind;
    // Each case runs in a process of its own (ctest), where nothing has loaded it yet.
    if (GetModuleHandleW(L"StUSBD.dll") != nullptr)
        GTEST_SKIP() << "StUSBD.dll is loaded already: run this case on its own";
    const std::wstring camera = Win32SystemFolder() + L"\\StCamD.dll";
    CScratchDir scratch("vqd-camera");
    const std::wstring alone = scratch.Path().wstring() + L"\\StCamD.dll";
    ASSERT_TRUE(CopyFileW(camera.c_str(), alone.c_str(), FALSE)) << ToUtf8(camera);
    const char* pszBin = std::getenv("VQD_BIN_DIR");
    ASSERT_NE(pszBin, nullptr) << "VQD_BIN_DIR names the build's programs";
    const std::wstring otherBitness = FromUtf8(pszBin) + L"\\standins\\other-bitness\\StCamD.dll";
    ASSERT_NE(GetFileAttributesW(otherBitness.c_str()), INVALID_FILE_ATTRIBUTES)
        << ToUtf8(otherBitness);
    std::wstring exe;
    ASSERT_TRUE(Win32ExecutablePath(exe));
    const std::wstring programFolder = Win32FolderOf(exe); // StUSBD.dll is there

    constexpr DWORD kOwnFolderAndSystem =
        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    CWin32LibraryFailure failure;
    {
        // Neither its own folder nor the system folder has StUSBD.dll.
        const CWin32Module module = Win32LoadLibraryFrom({alone}, kOwnFolderAndSystem, {}, failure);
        EXPECT_FALSE(module);
        EXPECT_EQ(failure.kind, EKind::kDependencyMissing);
        EXPECT_EQ(failure.dwError, DWORD{ERROR_MOD_NOT_FOUND});
        EXPECT_EQ(_wcsicmp(failure.strDependency.c_str(), L"StUSBD.dll"), 0)
            << ToUtf8(failure.strDependency);
        EXPECT_EQ(failure.strPath, alone);
    }
    {
        const CWin32Module module =
            Win32LoadLibraryFrom({otherBitness}, kOwnFolderAndSystem, {}, failure);
        EXPECT_FALSE(module);
        EXPECT_EQ(failure.kind, EKind::kOtherMachine);
        EXPECT_EQ(failure.wMachine, sizeof(void*) == 8 ? kPeMachineX86 : kPeMachineX64);
        EXPECT_EQ(failure.strPath, otherBitness);
    }
    {
        const CWin32Module module = Win32LoadLibraryFrom(
            {scratch.Path().wstring() + L"\\none.dll", L""}, kOwnFolderAndSystem, {}, failure);
        EXPECT_FALSE(module);
        EXPECT_EQ(failure.kind, EKind::kNotFound);
    }
    // With the program's folder among the folders searched, the same file loads, also after a
    // candidate that does not.
    ASSERT_NE(AddDllDirectory(programFolder.c_str()), nullptr);
    const CWin32Module module = Win32LoadLibraryFrom(
        {otherBitness, alone}, kOwnFolderAndSystem | LOAD_LIBRARY_SEARCH_USER_DIRS, {programFolder},
        failure);
    EXPECT_TRUE(module);
    EXPECT_EQ(failure.kind, EKind::kNone);
    EXPECT_NE(GetModuleHandleW(L"StUSBD.dll"), nullptr);
}

// Run alone by a test of its own (tests/CMakeLists.txt) with options the stand-ins refuse.
TEST(StandinsWithBadOptions, FailEveryCall)
{
    const char* pszOptions = std::getenv("VQD_SIM_OPTIONS");
    if (pszOptions == nullptr || std::string(pszOptions) != "--speed warp")
        GTEST_SKIP() << "runs with VQD_SIM_OPTIONS=\"--speed warp\" only";

    CWin32D2xx d2xx;
    uint32_t nDevices = 99;
    EXPECT_NE(d2xx.ListDevicesCount(&nDevices, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(nDevices, 0u);
    D2xxHandle hFtdi = nullptr;
    EXPECT_NE(d2xx.Open(0, &hFtdi), kD2xxOk);
    EXPECT_EQ(hFtdi, nullptr);

    CWin32CameraLibrary camera;
    EXPECT_TRUE(camera.IsAvailable()); // the library is there; its display is not
    EXPECT_EQ(camera.Open(0), kCameraHandleInvalid);

    CWin32UsbAccessLoader loader;
    CUsbAccessLibrary usb(loader);
    ASSERT_TRUE(usb.Load());
    uint8_t descriptor[kConfigDescriptorBufferSize];
    uint32_t nLength = 0;
    EXPECT_FALSE(usb.GetConfigurationDescriptor(UsbDeviceHandle{1}, descriptor, sizeof descriptor,
                                                &nLength));
}

} // namespace
