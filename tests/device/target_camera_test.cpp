/*
 * Exercises device discovery by running CTargetCamera::Create over a SimUpdateHarness. The
 * harness's simulated display, FTDI bus, COM port and FX3 camera are shaped first by
 * SimDisplayOptions and then by direct changes to the live CSimDisplay. For each case, the
 * table-driven Discovery suite checks whether an object is made, the display version it read, the
 * message boxes the host recorded, whether a quit was posted, and that the channel and COM port
 * are left closed. Further tests cover the retry and box style of a failed query, exclusive
 * ownership of the display, a missing USB access library, IsDisplayListed and the progress round
 * trip.
 */
#include "tests/device/sim_update_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// Texts of the boxes the host records. Each case lists the boxes it expects in the order they
// appear, because BoxTexts is compared as a whole vector.
constexpr const wchar_t* kNoDevice = L"No device is available.";
constexpr const wchar_t* kMultiple = L"There are multiple VQD devices. Please connect only one.";
constexpr const wchar_t* kQuestion =
    L"Fail to get a version number of the device.\nWill you update the device?";
constexpr const wchar_t* kCanceled = L"Updating is canceled.";

// One row of discovery: what the display is like, and what the device object makes of it.
struct DiscoveryCase {
    const char* name;
    // Applied to the options before the harness is built, so it shapes the simulation from its
    // start.
    std::function<void(SimDisplayOptions&)> configure;
    // The reply passed to the harness for question boxes. Only RefusingDisplayNotUpdated answers
    // No, and it is the one case that ends with the canceled box and a posted quit.
    int nAnswer;
    std::function<void(CSimDisplay&)> before; // after construction of the display
    // Whether Create returns an object. True does not mean no box was shown, as ChannelListFails,
    // TwoDisplays and the cases after them show.
    bool bCreated;
    // Display firmware version the object must report, checked only when an object is made; 0 in
    // every case that shows a box before the version is read.
    uint32_t nVersion;
    std::vector<std::wstring> boxes;
    bool bQuit;
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, FindsOpensAndReadsTheDisplay)
{
    const DiscoveryCase& c = GetParam();
    SimDisplayOptions options;
    if (c.configure)
        c.configure(options);
    // The harness is built after configure and before before runs, so before acts on the running
    // simulation rather than on the options.
    SimUpdateHarness h(options, c.nAnswer);
    if (c.before)
        c.before(h.sim);

    std::unique_ptr<CTargetCamera> device = h.Create();
    // Comparing the two bools lets one assertion cover both the created and the refused outcome.
    ASSERT_EQ(device != nullptr, c.bCreated);
    if (device) {
        // Every created object carries this name and exactly one package, whatever the case.
        EXPECT_STREQ(device->Name(), L"VQ Display(0)");
        EXPECT_EQ(device->DispFwVersion(), c.nVersion);
        ASSERT_EQ(device->Packages().size(), 1u);
        EXPECT_STREQ(device->Packages()[0].name, L"v1.04.00");
    } else {
        EXPECT_FALSE(h.sim.Bridge().IsOpen(0)) << "a failed factory leaves no channel open";
    }
    EXPECT_EQ(h.BoxTexts(), c.boxes);
    EXPECT_EQ(h.host.IsQuitPosted(), c.bQuit);
    // Checked in every case, whether or not an object was made.
    EXPECT_FALSE(h.sim.Serial().IsOpen()) << "the COM port is open only during discovery";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Discovery,
    ::testing::Values(
        DiscoveryCase{"VersionRead", nullptr, kIdYes, nullptr, true, 0x010200, {}, false},
        DiscoveryCase{"VersionTextWithOtherSeparators",
                      [](SimDisplayOptions& o) { o.versionText = "01-05/03"; },
                      kIdYes,
                      nullptr,
                      true,
                      0x010503,
                      {},
                      false},
        DiscoveryCase{"NoDisplayAtAll",
                      nullptr,
                      kIdYes,
                      [](CSimDisplay& s) { s.Unplug(); },
                      false,
                      0,
                      {},
                      false},
        DiscoveryCase{"OnlyAnotherFtdiDevice",
                      [](SimDisplayOptions& o) { o.nOtherFtdi = 1; },
                      kIdYes,
                      [](CSimDisplay& s) { s.Bus().Unplug(); },
                      false,
                      0,
                      {},
                      false},
        DiscoveryCase{"ChannelDoesNotOpen",
                      [](SimDisplayOptions& o) { o.bridge.faults.nUnplugAtCall = 2; },
                      kIdYes,
                      nullptr,
                      false,
                      0,
                      {},
                      false},
        DiscoveryCase{"CameraAlreadyOpen",
                      nullptr,
                      kIdYes,
                      [](CSimDisplay& s) { s.Fx3().Open(0); },
                      false,
                      0,
                      {},
                      false},
        DiscoveryCase{"ChannelListFails",
                      [](SimDisplayOptions& o) { o.bridge.faults.nUnplugAtCall = 3; },
                      kIdYes,
                      nullptr,
                      true,
                      0,
                      {kNoDevice},
                      false},
        DiscoveryCase{"TwoDisplays",
                      [](SimDisplayOptions& o) { o.nDisplays = 2; },
                      kIdYes,
                      nullptr,
                      true,
                      0,
                      {kMultiple},
                      false},
        DiscoveryCase{"ForeignOpenChannelCounts",
                      [](SimDisplayOptions& o) { o.nOtherFtdi = 1; },
                      kIdYes,
                      [](CSimDisplay& s) {
                          // A foreign FTDI device, already opened elsewhere at its own location,
                          // still counts toward the displays. Discovery therefore shows the
                          // multiple-devices box, yet returns an object.
                          SimOtherFtdiDevice other;
                          other.bOpenElsewhere = true;
                          other.dwLocId = 0x4011;
                          s.Bus().AddOther(other);
                      },
                      true,
                      0,
                      {kMultiple},
                      false},
        DiscoveryCase{"SerialChannelHeldElsewhere",
                      nullptr,
                      kIdYes,
                      [](CSimDisplay& s) {
                          // Opening bus channel 1 beforehand holds the display's serial channel,
                          // so discovery shows the no-device box but still returns an object.
                          D2xxHandle h = nullptr;
                          s.Bus().Open(1, &h);
                      },
                      true,
                      0,
                      {kNoDevice},
                      false},
        DiscoveryCase{"ComPortDoesNotOpen",
                      nullptr,
                      kIdYes,
                      [](CSimDisplay& s) { s.Serial().SetPlugged(false); },
                      true,
                      0,
                      {kNoDevice},
                      false},
        DiscoveryCase{"SilentDisplayUpdatedAnyway",
                      [](SimDisplayOptions& o) { o.versionText.reset(); },
                      kIdYes,
                      nullptr,
                      true,
                      kDispFwVersionUnknown,
                      {kQuestion},
                      false},
        DiscoveryCase{"RefusingDisplayNotUpdated",
                      [](SimDisplayOptions& o) { o.serialFault = ESimSerialFault::Refuse; },
                      kIdNo,
                      nullptr,
                      true,
                      0,
                      {kQuestion, kCanceled},
                      true}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

// A corrupt checksum makes the version exchange fail. With no answer given to the harness, the
// question box must still appear, styled Yes/No with the error icon.
TEST(DiscoveryDetails, QuestionHasErrorIconAndYesNoButtons)
{
    SimDisplayOptions options;
    options.serialFault = ESimSerialFault::CorruptChecksum;
    SimUpdateHarness h(options);
    ASSERT_NE(h.Create(), nullptr);
    ASSERT_EQ(h.host.Boxes().size(), 1u);
    EXPECT_EQ(h.host.Boxes()[0].uStyle, kMbYesNo | kMbIconError);
    // Two queries mean the failed exchange is retried once before the question is asked.
    EXPECT_EQ(h.sim.Serial().QueryCount(), 2u) << "one retry after a failed exchange";
}

// The first object holds the display's channel, so a second Create finds nothing until the first
// is destroyed. Destroying it closes both the D2XX channel and the FX3 camera, after which Create
// succeeds again.
TEST(DiscoveryDetails, SecondCreateWhileTheFirstLivesFindsNothing)
{
    SimUpdateHarness h;
    std::unique_ptr<CTargetCamera> first = h.Create();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.Create(), nullptr);
    EXPECT_TRUE(h.sim.Bridge().IsOpen(0)) << "the first object's channel stays open";
    first.reset();
    EXPECT_FALSE(h.sim.Bridge().IsOpen(0));
    EXPECT_FALSE(h.sim.Fx3().IsOpen());
    EXPECT_NE(h.Create(), nullptr) << "a rebuild opens the display again";
}

TEST(DiscoveryDetails, FailedCameraVersionCallLeavesFx3VersionZero)
{
    SimDisplayOptions options;
    options.bCameraVersionFails = true;
    SimUpdateHarness h(options);
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->FX3FwVersion(), 0);
}

// The loader hands out no library, so Create must fail and must leave the display's channel closed
// behind it.
TEST(DiscoveryDetails, MissingUsbAccessLibraryFindsNothing)
{
    class CNoLibrary final : public IUsbAccessLoader {
    public:
        bool GetExecutablePath(std::wstring& path) override
        {
            path = L"C:\\vqd\\updater.exe";
            return true;
        }
        void AddLibraryDirectory(const std::wstring&) override {}
        IUsbAccessLibrary* LoadAccessLibrary(const std::wstring&) override { return nullptr; }
    } loader;
    SimUpdateHarness h;
    // The new context reuses every part of the harness's platform except the loader, so the final
    // check still sees the harness's simulated bridge.
    const CDevicePlatform& platform = h.context;
    CDeviceContext withoutLibrary(CDevicePlatform{platform.d2xx, platform.camera, loader,
                                                  platform.serial, platform.resources,
                                                  platform.clock, platform.ui},
                                  std::filesystem::path());
    EXPECT_EQ(CTargetCamera::Create(withoutLibrary), nullptr);
    EXPECT_FALSE(h.sim.Bridge().IsOpen(0));
}

// Whether the display is still attached, as the dialog asks it during an update: the FTDI
// library's device list must still hold the display's serial channel. Other devices coming and
// going change nothing; the display's unplug does. Asking only lists: it opens nothing and
// never touches the channel the object holds.
TEST(DisplayPresence, TheDisplayIsListedUntilItsBridgeLeavesTheList)
{
    // One presence case: how the simulation is shaped, and whether the display should be listed
    // right after discovery.
    struct CCase {
        const char* pszName;
        std::function<void(SimDisplayOptions&)> configure;
        bool bListedAfterDiscovery;
    };
    const CCase cases[] = {
        {"the display alone", nullptr, true},
        {"beside other FTDI devices", [](SimDisplayOptions& o) { o.nOtherFtdi = 2; }, true},
        // Discovery found more than one display and kept none of their serial channels.
        {"two displays", [](SimDisplayOptions& o) { o.nDisplays = 2; }, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        SimDisplayOptions options;
        if (c.configure)
            c.configure(options);
        SimUpdateHarness h(options);
        std::unique_ptr<CTargetCamera> device = h.Create();
        ASSERT_NE(device, nullptr);

        // Trace lines before this point belong to discovery. Only the lines added by the two
        // queries below are checked.
        const size_t nLinesBefore = h.sim.Trace().Lines().size();
        EXPECT_EQ(device->IsDisplayListed(), c.bListedAfterDiscovery);
        EXPECT_EQ(device->IsDisplayListed(), c.bListedAfterDiscovery) << "asking changes nothing";
        const std::vector<std::string> lines = h.sim.Trace().Lines();
        // rfind at position 0 tests for a prefix, so every new line must be one of the two listing
        // calls.
        for (size_t i = nLinesBefore; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].rfind("create-device-info-list ", 0) == 0 ||
                        lines[i].rfind("get-device-info-detail ", 0) == 0)
                << lines[i];
        EXPECT_TRUE(h.sim.Bridge().IsOpen(0)) << "the object's channel stays open";
        // Bus channel 1 is the one the held-serial case opened. The queries leave it closed.
        EXPECT_FALSE(h.sim.Bridge().IsOpen(1));

        // Unplugging the whole display takes its bridge off the list, so the query turns false in
        // every case, including two displays.
        h.sim.Unplug();
        EXPECT_FALSE(device->IsDisplayListed());
    }
}

// The bridge gone by the call-numbered fault (its calls fail, though the list still counts it)
// is not taken for present either.
TEST(DisplayPresence, ABridgeWhoseCallsFailIsNotListed)
{
    // Bridge().Unplug() makes the bridge's calls fail while the list still counts it. The query
    // must still answer false.
    SimUpdateHarness h;
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->IsDisplayListed());
    h.sim.Bridge().Unplug();
    EXPECT_FALSE(device->IsDisplayListed());
}

// SetProgress keeps the caption pointer as given. The report must hold the same address, not
// merely equal text, and the exact float.
TEST(DeviceProgress, GetProgressReturnsExactlyWhatWasSet)
{
    SimUpdateHarness h;
    std::unique_ptr<CTargetCamera> device = h.Create();
    ASSERT_NE(device, nullptr);
    // Static storage keeps the address valid for the pointer comparison below.
    static const wchar_t kCaption[] = L"Writing Firmware data";
    device->SetProgress(42.75f, kCaption); // from the UI thread the send is handled at once
    const ProgressReport report = device->GetProgress();
    EXPECT_EQ(report.fProgress, 42.75f);
    EXPECT_EQ(report.pszCaption, kCaption);
}

} // namespace
