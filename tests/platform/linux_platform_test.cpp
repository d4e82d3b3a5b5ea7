/*
 * Builds CLinuxPlatform over a fake sysfs tree and checks what its Platform() bundle hands out:
 * the D2XX bridge, the system clock singleton, the serial opener, the caller's UI host and the
 * embedded firmware resources. A CDeviceContext made from that bundle must run its link over the
 * bundle's own D2XX object. With an empty tree, camera discovery returns nothing without showing a
 * message or quitting, and monitor enumeration finds nothing. With a trace sink in the options,
 * the device-list call made through the bundle is recorded as one trace line.
 */
#include "platform/linux/linux_platform.h"

#include "device/device_context.h"
#include "device/target_camera.h"
#include "images/firmware/embedded_resources.h"
#include "tests/platform/fake_usb_sysfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Discovery without a display talks to nobody; a host that records what it is asked is enough.
class CRecordingUiHost final : public IUiHost {
public:
    // Stores the text and answers OK, so any message box raised during discovery shows up in
    // m_texts without blocking.
    int ShowMessageBox(const wchar_t* pszText, uint32_t) override
    {
        m_texts.emplace_back(pszText);
        return kIdOk;
    }
    void PostQuit(int) override { ++m_nQuits; }
    // SendToUi answers 0 and PostToUi reports failure; nothing is delivered to a UI.
    intptr_t SendToUi(HNotifyWnd, uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool PostToUi(HNotifyWnd, uint32_t, uintptr_t, intptr_t) override { return false; }

    std::vector<std::wstring> m_texts;
    int m_nQuits = 0;
};

TEST(LinuxPlatformTest, BundlesTheRealLibrariesWithTtyNumbering)
{
    CFakeUsbSysfs tree;
    tree.AddDisplayBridge("1-2", "FT7QX1", 0, 1);
    LinuxPlatformOptions options;
    options.sysfsRoot = tree.Root();
    // The DRM root lies inside the same fake tree, so monitor lookup reads no real system state.
    options.drmRoot = tree.Root() / "class" / "drm";
    CLinuxPlatform host(options);
    CRecordingUiHost ui;
    const CDevicePlatform platform = host.Platform(ui, EmbeddedResources());

    EXPECT_EQ(&platform.d2xx, static_cast<ID2xx*>(&host.D2xx()));
    // Compared by address: the bundle must hold the process-wide CSystemClock instance itself.
    EXPECT_EQ(&platform.clock, static_cast<IClock*>(&CSystemClock::Instance()));
    // The one MPSSE link of the process runs over the bridge of the platform it is built on.
    CDeviceContext context(platform, std::filesystem::path());
    EXPECT_EQ(&context.link.D2xx(), static_cast<ID2xx*>(&host.D2xx()));
    EXPECT_EQ(&platform.serial, static_cast<ISerialDeviceOpener*>(&host.Serial()));
    EXPECT_EQ(&platform.ui, static_cast<IUiHost*>(&ui));
    // The COM port the bridge layer reports for /dev/ttyUSB<k> opens that device.
    EXPECT_EQ(host.Serial().DevicePath(1 + kTtyUsbComPortOffset), "/dev/ttyUSB1");

    // The resources are passed through: here the images linked into the program.
    const ResourceHandle hFound =
        platform.resources.Find(kFirmwareResourceType, kDispFwImageResourceId);
    ASSERT_NE(hFound, nullptr);
    // The exact byte count ties this check to the image linked into this build.
    EXPECT_EQ(platform.resources.Size(hFound), 393232u);
}

TEST(LinuxPlatformTest, DiscoveryWithoutAReachableDisplayFindsNothingAndAsksNothing)
{
    CFakeUsbSysfs tree; // no USB devices at all, no monitors
    LinuxPlatformOptions options;
    options.sysfsRoot = tree.Root();
    options.drmRoot = tree.Root() / "class" / "drm";
    CLinuxPlatform host(options);
    CRecordingUiHost ui;
    CDeviceContext context(host.Platform(ui, EmbeddedResources()), std::filesystem::path());
    EXPECT_EQ(CTargetCamera::Create(context), nullptr);
    EXPECT_TRUE(ui.m_texts.empty());
    EXPECT_EQ(ui.m_nQuits, 0);

    bool bAny = false;
    // bAny becomes true only if the callback runs for some monitor.
    host.Monitors().EnumerateMonitors([&](const MonitorRecord&) { return bAny = true; });
    EXPECT_FALSE(bAny);
}

TEST(LinuxPlatformTest, GivenATraceTheDeviceObjectsAndTheLinkReachTheBridgeThroughIt)
{
    class CLines final : public ITraceSink {
    public:
        void Line(std::string line) override { lines.push_back(std::move(line)); }
        std::vector<std::string> lines;
    } trace;
    CFakeUsbSysfs tree;
    tree.AddDisplayBridge("1-2", "FT7QX1", 0, 1);
    LinuxPlatformOptions options;
    options.sysfsRoot = tree.Root();
    options.drmRoot = tree.Root() / "class" / "drm";
    options.pD2xxTrace = &trace;
    CLinuxPlatform host(options);
    CRecordingUiHost ui;
    CDeviceContext platform(host.Platform(ui, EmbeddedResources()), std::filesystem::path());
    // Link and bundle share one traced d2xx object, so traffic on the MPSSE link also passes
    // through the trace.
    EXPECT_EQ(&platform.link.D2xx(), &platform.d2xx);

    uint32_t nDevices = 0;
    ASSERT_EQ(platform.d2xx.CreateDeviceInfoList(&nDevices), kD2xxOk);
    // The one added bridge gives a count of 2, and the trace line records the call with that
    // count.
    EXPECT_EQ(nDevices, 2u);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"create-device-info-list 2"});
}

} // namespace
