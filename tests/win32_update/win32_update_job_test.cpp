// The whole update below the dialog over the real Win32 code: the device object finds the
// display through FTD2XX.dll, StCamD.dll, the COM port and StUSBD.dll, reads both versions,
// and its job writes the FX3 image through the USB access library and the display image
// through the MPSSE link, waiting on the real clock. scripts/windows-sim runs this program with
// the stand-ins in place and the display's serial channel on COM7 (a pseudo-terminal served by
// vqd-sim serve-serial); the images come from this program's own resources.

#include "device/device_context.h"
#include "device/target_camera.h"
#include "images/image_decrypt.h"
#include "platform/win32/win32_device_boundaries.h"
#include "platform/win32/win32_resources.h"
#include "sim/sim_ui_host.h"
#include "tests/device/sim_update_harness.h"
#include "tests/scratch_dir.h"
#include "tests/win32_standins/standin_flash_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kFx3Caption = L"Writting FX3(Flash) Data";
constexpr const wchar_t* kDisplayCaption = L"Writing Firmware data";

std::vector<uint8_t> OwnImage(IResourceSource& resources, uint16_t wId)
{
    const ResourceHandle hFound = resources.Find(kFirmwareResourceType, wId);
    if (hFound == nullptr)
        return {};
    const ResourceHandle hLoaded = resources.Load(hFound);
    const uint8_t* p = resources.Lock(hLoaded);
    std::vector<uint8_t> bytes(p, p + resources.Size(hFound));
    resources.Free(hLoaded);
    return bytes;
}

// The display as the stand-ins simulate it by default (tests/CMakeLists.txt gives no options):
// display firmware 01.02.00 and FX3 firmware 0x0237, both older than the package, so both
// stages run.
TEST(Win32UpdateJob, WritesBothFlashesThroughTheWin32Layer)
{
    CWin32DeviceBoundaries boundaries;
    CWin32ModuleResources resources;
    CSimUiHost host([](const std::wstring&, uint32_t uStyle) {
        return (uStyle & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
    });
    CScratchDir scratch("vqd-win32-update");
    CDeviceContext context(boundaries.Platform(host, resources), scratch / "Status.log");
    CRecordingWindow window;

    const std::vector<uint8_t> fx3Image = OwnImage(resources, kFX3ImageResourceId);
    const std::vector<uint8_t> displayImage = OwnImage(resources, kDispFwImageResourceId);
    ASSERT_FALSE(fx3Image.empty());
    ASSERT_FALSE(displayImage.empty());

    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_ptr<CTargetCamera> device = CTargetCamera::Create(context);
        ASSERT_NE(device, nullptr) << "no display found through the Win32 layer";
        EXPECT_TRUE(host.Boxes().empty()) << "discovery asked or told the user something";
        EXPECT_EQ(std::wstring(device->Name()), L"VQ Display(0)");
        // Through the COM port and the pseudo-terminal behind it, and through StCamD.dll.
        EXPECT_EQ(device->DispFwVersion(), 0x010200u);
        EXPECT_EQ(device->FX3FwVersion(), 0x0237);

        ASSERT_TRUE(device->StartUpdate(0, &window));
        ASSERT_TRUE(host.RunUntil([&] { return window.result.has_value(); }, 60000))
            << "no result from the update";
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("whole update over the Win32 layer: %.2f s of real time\n", seconds);

    EXPECT_EQ(window.result, 1);
    EXPECT_EQ(window.nResults, 1);
    ASSERT_FALSE(window.reports.empty());
    EXPECT_EQ(window.reports.front().caption, kFx3Caption);
    EXPECT_EQ(window.reports.back().caption, kDisplayCaption);
    EXPECT_EQ(window.reports.back().fPercent, 100.0f);
    EXPECT_GT(window.CountCaption(kFx3Caption), 2u);

    std::vector<uint8_t> decrypted(displayImage.size());
    int32_t nLength = static_cast<int32_t>(displayImage.size());
    ASSERT_TRUE(
        DecryptImage(displayImage.data(), nLength, decrypted.data(), scratch / "Status.log"));
    const FlashDump dump = DumpFlashes();
    EXPECT_EQ(dump.fx3, fx3Image);
    ASSERT_GE(dump.display.size(), decrypted.size());
    EXPECT_TRUE(std::equal(decrypted.begin(), decrypted.end(), dump.display.begin()));
}

} // namespace
