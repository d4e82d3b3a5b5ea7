#include "tests/device/sim_update_harness.h"

#include "core/run_stop.h"
#include "dispfw/disp_fw_image_ctrl.h"
#include "tests/dispfw/counting_d2xx.h"
#include "tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const wchar_t* kFx3Caption = L"Writting FX3(Flash) Data";
constexpr const wchar_t* kDisplayCaption = L"Writing Firmware data";

// The version rules: which stages an update runs for the versions the display reports.
struct VersionCase {
    const char* name;
    std::optional<std::string> versionText; // none: the query fails and the user says Yes
    uint16_t wFX3FwVersion;
    bool bNoUsbHandle;
    bool bFx3Written;
    bool bDisplayWritten;
    intptr_t nResult;
};

class VersionRules : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRules, WriteOnlyWhatTheRulesAllow)
{
    const VersionCase& c = GetParam();
    SimDisplayOptions options;
    options.versionText = c.versionText;
    options.wFX3FwVersion = c.wFX3FwVersion;
    options.bNoUsbHandle = c.bNoUsbHandle;
    SimUpdateHarness h(options);
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_NE(device, nullptr);

    ASSERT_TRUE(h.RunUpdate(*device));
    EXPECT_EQ(h.window.result, c.nResult);
    EXPECT_EQ(h.window.nResults, 1);

    EXPECT_EQ(!h.Fx3FlashUntouched(), c.bFx3Written);
    if (c.bFx3Written) {
        EXPECT_TRUE(h.Fx3FlashHoldsImage());
        EXPECT_EQ(h.window.reports.front().caption, kFx3Caption);
    } else {
        EXPECT_EQ(h.window.CountCaption(kFx3Caption), 0u);
    }
    EXPECT_EQ(!h.DisplayFlashUntouched(), c.bDisplayWritten);
    if (c.bDisplayWritten) {
        EXPECT_TRUE(h.DisplayFlashHoldsDecryptedImage());
        EXPECT_EQ(h.window.reports.back().caption, kDisplayCaption);
        EXPECT_EQ(h.window.reports.back().fPercent, 100.0f);
    } else {
        EXPECT_EQ(h.window.CountCaption(kDisplayCaption), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionRules,
    ::testing::Values(
        VersionCase{"OlderDisplayGetsBoth", "01.02.00", 0x0237, false, true, true, 1},
        VersionCase{"EqualDisplayIsWrittenAgain", "01.04.00", 0x0237, false, true, true, 1},
        VersionCase{"NewerDisplayKeepsItsImage", "01.05.00", 0x0237, false, true, false, 1},
        VersionCase{"EqualFx3IsWrittenAgain", "01.02.00", 0x0238, false, true, true, 1},
        VersionCase{"NewerFx3IsSkipped", "01.02.00", 0x0239, false, false, true, 1},
        VersionCase{"UnsetFx3VersionIsWritten", "01.02.00", 0x0000, false, true, true, 1},
        VersionCase{"KnownDisplayWithoutUsbHandle", "01.02.00", 0x0237, true, false, false, 0},
        VersionCase{"UnknownDisplayGetsItsImageAlone", std::nullopt, 0x0237, false, false, true, 1},
        VersionCase{"UnknownDisplayNeedsNoUsbHandle", std::nullopt, 0x0237, true, false, true, 1}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST(UpdateJob, ProgressRunsUpTwiceWithTheWritersCaptions)
{
    SimUpdateHarness h;
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_TRUE(h.RunUpdate(*device));
    ASSERT_EQ(h.window.result, 1);
    // 38 FX3 transfers: 0, one report each, 100; then the display writer's seven-block run.
    EXPECT_EQ(h.window.CountCaption(kFx3Caption), 40u);
    std::vector<int> display;
    for (const CRecordingWindow::Report& r : h.window.reports)
        if (r.caption == kDisplayCaption)
            display.push_back(static_cast<int>(r.fPercent));
    EXPECT_EQ(display, (std::vector<int>{7, 14, 28, 42, 57, 71, 85, 100, 100, 100}));
}

TEST(UpdateJob, FailingFx3StageLeavesTheDisplayUntouched)
{
    SimDisplayOptions options;
    options.nFailFx3Transfer = 3;
    options.dwFx3Error = 31;
    SimUpdateHarness h(options);
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_TRUE(h.RunUpdate(*device));
    EXPECT_EQ(h.window.result, 0);
    EXPECT_TRUE(h.DisplayFlashUntouched());
    EXPECT_EQ(h.window.CountCaption(kDisplayCaption), 0u);
}

// The program's images, but for the display image, which is served as given (or not at all).
class CDisplayImageReplaced final : public IResourceSource {
public:
    explicit CDisplayImageReplaced(std::optional<std::vector<uint8_t>> display)
        : m_display(std::move(display))
    {}
    ResourceHandle Find(const wchar_t* pszType, uint16_t wId) override
    {
        if (wId != kDispFwImageResourceId)
            return m_base.Find(pszType, wId);
        return m_display ? &*m_display : nullptr;
    }
    ResourceHandle Load(ResourceHandle hFound) override
    {
        return Own(hFound) ? hFound : m_base.Load(hFound);
    }
    uint64_t Size(ResourceHandle hFound) override
    {
        return Own(hFound) ? m_display->size() : m_base.Size(hFound);
    }
    const uint8_t* Lock(ResourceHandle hLoaded) override
    {
        return Own(hLoaded) ? m_display->data() : m_base.Lock(hLoaded);
    }
    void Free(ResourceHandle hLoaded) override
    {
        if (!Own(hLoaded))
            m_base.Free(hLoaded);
    }

private:
    bool Own(ResourceHandle h) const { return m_display && h == &*m_display; }
    IResourceSource& m_base = EmbeddedResources();
    std::optional<std::vector<uint8_t>> m_display;
};

std::optional<std::string> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A display image the display writer would refuse must be refused before the FX3 flash is
// written: otherwise the display is left with new FX3 firmware beside its old image.
TEST(UpdateJob, ADisplayImageThatWouldNotBeWrittenFailsTheUpdateBeforeEitherFlash)
{
    const std::string kChecksumRecord = "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\n"
                                        "ERROR_DETAIL = File checksum error\r\n";
    const std::vector<uint8_t> shipped = SimUpdateHarness::Image(kDispFwImageResourceId);
    std::vector<uint8_t> flipped = shipped;
    flipped[100] ^= 0x01; // the body no longer matches the CRC behind it
    struct CCase {
        const char* pszName;
        std::optional<std::vector<uint8_t>> image; // none: the program holds no display image
        std::optional<std::string> log;            // none: no status log is written
    };
    const CCase cases[] = {
        {"a body its CRC does not match", flipped, kChecksumRecord},
        // Shorter than a cipher block: nothing decrypts, so no CRC can be read.
        {"too short to decrypt", std::vector<uint8_t>(shipped.begin(), shipped.begin() + 8),
         kChecksumRecord},
        {"more than the flash holds", std::vector<uint8_t>(CDispFwImageCtrl::kMaxImageSize + 16, 0),
         std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CScratchDir dir;
        CDisplayImageReplaced images(c.image);
        SimUpdateHarness h({}, images, dir / "Status.log");
        std::unique_ptr<CTargetCamera> device = h.Create();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(h.RunUpdate(*device));
        EXPECT_EQ(h.window.result, 0);
        EXPECT_TRUE(h.Fx3FlashUntouched()) << "no FX3 transfer may come before the check";
        EXPECT_EQ(h.window.CountCaption(kFx3Caption), 0u);
        EXPECT_TRUE(h.DisplayFlashUntouched());
        EXPECT_EQ(ReadFile(dir / "Status.log"), c.log);
    }
}

// The check belongs to the display stage: where the rules leave the display's image alone, a
// display image that would not pass stops nothing.
TEST(UpdateJob, ADisplayImageThatIsNotDueIsNotChecked)
{
    std::vector<uint8_t> flipped = SimUpdateHarness::Image(kDispFwImageResourceId);
    flipped[100] ^= 0x01;
    CScratchDir dir;
    CDisplayImageReplaced images(flipped);
    SimDisplayOptions options;
    options.versionText = "01.05.00";
    SimUpdateHarness h(options, images, dir / "Status.log");
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(h.RunUpdate(*device));
    EXPECT_EQ(h.window.result, 1);
    EXPECT_TRUE(h.Fx3FlashHoldsImage());
    EXPECT_TRUE(h.DisplayFlashUntouched());
    EXPECT_FALSE(std::filesystem::exists(dir / "Status.log"));
}

TEST(UpdateJob, DisplayStageFailureIsReportedAndTheChannelClosedOnce)
{
    SimDisplayOptions options;
    options.bridge.faults.nBadChecksum = 3; // the verification of the first block
    SimUpdateHarness h(options);
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_TRUE(h.RunUpdate(*device));
    EXPECT_EQ(h.window.result, 0);
    EXPECT_FALSE(h.sim.Bridge().IsOpen(0)) << "the writer closes the channel when it ends";
    const auto closes = [&] {
        size_t n = 0;
        for (const std::string& line : h.sim.Trace().Lines())
            n += line.rfind("close", 0) == 0;
        return n;
    };
    const size_t nClosesBefore = closes();
    device.reset();
    EXPECT_EQ(closes(), nClosesBefore) << "the device object must not close it a second time";
}

TEST(UpdateJob, PackageIndexBeyondTheListWritesNothing)
{
    SimUpdateHarness h;
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_TRUE(h.RunUpdate(*device, ~uint64_t{0}));
    EXPECT_EQ(h.window.result, 0);
    EXPECT_TRUE(h.Fx3FlashUntouched());
    EXPECT_TRUE(h.DisplayFlashUntouched());
    EXPECT_TRUE(h.window.reports.empty());
}

TEST(UpdateJob, SlowLinkIsRefusedWithTheUsb3MessageAndAQuit)
{
    for (EFx3LinkSpeed speed : {EFx3LinkSpeed::High, EFx3LinkSpeed::Full}) {
        SimDisplayOptions options;
        options.speed = speed;
        SimUpdateHarness h(options);
        std::unique_ptr<CTargetCamera> device = h.Create();
        EXPECT_FALSE(device->StartUpdate(0, &h.window));
        ASSERT_EQ(h.host.Boxes().size(), 1u);
        EXPECT_EQ(h.host.Boxes()[0].uStyle, kMbIconError);
        EXPECT_EQ(h.host.Boxes()[0].text.rfind(L"VQ Display is not recognized correctly.", 0), 0u);
        EXPECT_EQ(h.host.Boxes()[0].text.back(), L'\n');
        EXPECT_TRUE(h.host.IsQuitPosted());
        EXPECT_TRUE(h.Fx3FlashUntouched());
        EXPECT_FALSE(device->GetExitCode().has_value()) << "no worker was started";
    }
}

TEST(UpdateJob, RecoversADisplayLeftUnreadableByAnInterruptedUpdate)
{
    // First run: the display is unplugged in the middle of the display stage.
    SimDisplayOptions options;
    options.bridge.faults.nUnplugAtCall = 600;
    SimUpdateHarness first(options);
    std::unique_ptr<CTargetCamera> device = first.Create();
    ASSERT_TRUE(first.RunUpdate(*device));
    ASSERT_EQ(first.window.result, 0);
    EXPECT_FALSE(first.DisplayFlashHoldsDecryptedImage());

    // Next start: the half-written display no longer answers its version query; the user
    // updates all the same, and the display stage alone brings it back.
    SimDisplayOptions broken;
    broken.versionText.reset();
    SimUpdateHarness second(broken, kIdYes);
    std::unique_ptr<CTargetCamera> again = second.Create();
    ASSERT_EQ(again->DispFwVersion(), kDispFwVersionUnknown);
    ASSERT_TRUE(second.RunUpdate(*again));
    EXPECT_EQ(second.window.result, 1);
    EXPECT_TRUE(second.Fx3FlashUntouched());
    EXPECT_TRUE(second.DisplayFlashHoldsDecryptedImage());
}

TEST(UpdateJob, AbortStopsTheRunWithoutAResultAndWithoutWaiting)
{
    SimUpdateHarness h;
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_TRUE(device->StartUpdate(0, &h.window));
    // Serve a few progress reports, then abort from the UI thread as a device change does.
    ASSERT_TRUE(h.host.RunUntil([&] { return h.window.reports.size() >= 5; }));
    EXPECT_TRUE(device->AbortUpdate());
    h.host.Pump();
    const size_t nReports = h.window.reports.size();
    device.reset(); // returns without waiting for the abandoned run
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.host.Pump();
    EXPECT_FALSE(h.window.result.has_value()) << "an aborted update posts no result";
    EXPECT_LE(h.window.reports.size(), nReports + 1);
    h.host.Stop();
}

// The USB access library of the simulated FX3, counted, handed out by its own loader.
class CCountingUsb final : public IUsbAccessLibrary, public IUsbAccessLoader {
public:
    explicit CCountingUsb(IUsbAccessLibrary& inner) : m_inner(inner) {}

    std::function<void(uint64_t nCall)> beforeCall;
    uint64_t Calls() const { return m_nCalls.load(); }

    bool GetConfigurationDescriptor(UsbDeviceHandle h, uint8_t* p, uint32_t n,
                                    uint32_t* pn) override
    {
        Count();
        return m_inner.GetConfigurationDescriptor(h, p, n, pn);
    }
    bool VendorOrClassRequest(UsbDeviceHandle h, uint8_t bType, uint8_t bRequest, uint16_t wValue,
                              uint16_t wIndex, uint16_t wLength, uint8_t* p, uint32_t* pn) override
    {
        Count();
        return m_inner.VendorOrClassRequest(h, bType, bRequest, wValue, wIndex, wLength, p, pn);
    }
    uint32_t GetLastError() override { return m_inner.GetLastError(); }

    bool GetExecutablePath(std::wstring& path) override
    {
        path = L"C:\\VQ\\vqd-display-fw-updater.exe";
        return true;
    }
    void AddLibraryDirectory(const std::wstring&) override {}
    IUsbAccessLibrary* LoadAccessLibrary(const std::wstring&) override { return this; }

private:
    void Count()
    {
        const uint64_t n = ++m_nCalls;
        if (beforeCall)
            beforeCall(n);
    }
    IUsbAccessLibrary& m_inner;
    std::atomic<uint64_t> m_nCalls{0};
};

// Holds the calling worker in its device call until its run is stopped: the call that is under
// way when the owner aborts.
void HoldUntilStopped()
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(mutex);
    WaitUnlessStopped(cv, lock, CurrentRunStopToken(), [] { return false; });
}

// The dialog aborts while a device call of the run is under way, in either stage. The abort
// returns once that call has ended: the run makes no further call on the device, reports no
// progress, posts no result, does not park, and leaves the D2XX channel to the device object,
// which closes it once.
TEST(UpdateJob, AbortEndsTheRunWithinTheDeviceCallUnderWay)
{
    for (const bool bDisplayStage : {false, true}) {
        SCOPED_TRACE(bDisplayStage ? "display stage" : "FX3 stage");
        SimUpdateHarness h;
        CCountingD2xx d2xx(h.sim.Bus());
        CCountingUsb usbCounted(h.sim.Fx3());
        // The USB access library as the device objects load it: the counted FX3.
        class CCountingLoader final : public IUsbAccessLoader {
        public:
            explicit CCountingLoader(IUsbAccessLibrary& usb) : m_usb(usb) {}
            bool GetExecutablePath(std::wstring& path) override
            {
                path = L"C:\\vqd\\vqd-display-fw-updater.exe";
                return true;
            }
            void AddLibraryDirectory(const std::wstring&) override {}
            IUsbAccessLibrary* LoadAccessLibrary(const std::wstring&) override { return &m_usb; }

        private:
            IUsbAccessLibrary& m_usb;
        } loader(usbCounted);
        const CDevicePlatform base = h.sim.Platform(h.host, EmbeddedResources());
        CDeviceContext context(CDevicePlatform{d2xx, base.camera, loader, base.serial,
                                               base.resources, base.clock, h.host,
                                               base.pfnLastOsError},
                               std::filesystem::path());
        std::unique_ptr<CTargetCamera> device = CTargetCamera::Create(context);
        ASSERT_NE(device, nullptr);

        // Well inside the stage: the tenth FX3 transfer, or a call in the third display block.
        const uint64_t nHoldAt = bDisplayStage ? d2xx.Calls() + 150000 : usbCounted.Calls() + 10;
        std::atomic<bool> bHeld{false};
        const auto hold = [&](uint64_t nCall) {
            if (nCall == nHoldAt) {
                bHeld = true;
                HoldUntilStopped();
            }
        };
        if (bDisplayStage)
            d2xx.beforeCall = hold;
        else
            usbCounted.beforeCall = hold;
        const uint64_t nParked = CWorker::ParkedRunCount();

        ASSERT_TRUE(device->StartUpdate(0, &h.window));
        // The held call sends nothing, so the UI thread is served in short idle slices.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!bHeld && std::chrono::steady_clock::now() < deadline)
            h.host.RunUntil([&] { return bHeld.load(); }, 5);
        ASSERT_TRUE(bHeld);
        const size_t nReports = h.window.reports.size();
        const ProgressReport before = device->GetProgress();

        EXPECT_TRUE(device->AbortUpdate());

        EXPECT_EQ(bDisplayStage ? d2xx.Calls() : usbCounted.Calls(), nHoldAt);
        if (!bDisplayStage) {
            EXPECT_EQ(h.sim.Bridge().Flash().EraseCount(), 0u) << "the display stage never began";
        }
        h.host.Pump();
        EXPECT_EQ(h.window.reports.size(), nReports);
        const ProgressReport after = device->GetProgress();
        EXPECT_EQ(after.fProgress, before.fProgress);
        EXPECT_EQ(after.pszCaption, before.pszCaption);
        EXPECT_FALSE(h.window.result.has_value());
        EXPECT_EQ(CWorker::ParkedRunCount(), nParked) << "the run ended rather than parked";
        EXPECT_TRUE(h.sim.Bridge().IsOpen(0));

        const uint64_t nClosesBefore = d2xx.Closes();
        device.reset();
        EXPECT_EQ(d2xx.Closes(), nClosesBefore + 1);
        EXPECT_FALSE(h.sim.Bridge().IsOpen(0));
        h.host.Stop();
    }
}

} // namespace
