#include "device/device_context.h"
#include "dispfw/ftdi_enumeration.h"
#include "images/firmware/embedded_resources.h"
#include "platform/linux/libftdi_d2xx.h"
#include "platform/tracing_d2xx.h"
#include "tests/device/sim_update_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The Linux backend's D2XX semantics (device list, handles, receive queue, time-outs) on the
// simulated display's FT2232H: the whole update, and the faults it must survive.

namespace {

// The simulated display with the Linux backend in front of its chip, every D2XX call of the
// backend recorded.
struct LinuxBackendOnSim {
    explicit LinuxBackendOnSim(const SimDisplayOptions& options = {}) : h(options) {}

    std::unique_ptr<CTargetCamera> Create() { return CTargetCamera::Create(context); }

    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : trace.Lines())
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    SimUpdateHarness h;
    CLibftdiD2xx d2xx{h.sim.Chip(), h.sim.Clock()};
    CWireTrace trace;
    CTracingD2xx traced{d2xx, trace};
    CDeviceContext context{h.sim.Platform(h.host, EmbeddedResources(), traced),
                           std::filesystem::path()};
};

TEST(LibftdiD2xxOnSimTest, WholeUpdateLeavesTheDecryptedImageInTheDisplayFlash)
{
    LinuxBackendOnSim run;
    std::unique_ptr<CTargetCamera> device = run.Create();
    ASSERT_NE(device, nullptr) << "discovery found the display through the Linux backend";
    ASSERT_TRUE(run.h.RunUpdate(*device));
    EXPECT_EQ(run.h.window.result, 1);
    EXPECT_TRUE(run.h.Fx3FlashHoldsImage());
    EXPECT_TRUE(run.h.DisplayFlashHoldsDecryptedImage());
    EXPECT_TRUE(run.h.BoxTexts().empty());

    // The serial channel was found by its tty (COM 7 is the responder's port) and left with
    // its driver; the I2C channel was claimed and given back by the writer's close.
    EXPECT_EQ(run.Lines("get-com-port-number"), std::vector<std::string>{"get-com-port-number 7"});
    EXPECT_FALSE(run.h.sim.Chip().IsClaimed(0, 0));
    EXPECT_FALSE(run.h.sim.Chip().IsClaimed(0, 1));
    EXPECT_EQ(run.d2xx.OpenHandleCount(), 0u);
}

TEST(LibftdiD2xxOnSimTest, BytesOnTheWireAreThoseOfTheD2xxSimulation)
{
    // The same update once over the simulator's own D2XX bridge and once over the Linux
    // backend on its chip: the command bytes sent must be the same, call for call.
    SimUpdateHarness reference;
    std::unique_ptr<CTargetCamera> referenceDevice = reference.Create();
    ASSERT_NE(referenceDevice, nullptr);
    ASSERT_TRUE(reference.RunUpdate(*referenceDevice));
    ASSERT_EQ(reference.window.result, 1);

    LinuxBackendOnSim run;
    std::unique_ptr<CTargetCamera> device = run.Create();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(run.h.RunUpdate(*device));
    ASSERT_EQ(run.h.window.result, 1);

    const std::vector<std::string> expected = Writes(reference.sim.Trace().Lines());
    const std::vector<std::string> actual = Writes(run.trace.Lines());
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(actual == expected)
        << expected.size() << " writes expected, " << actual.size() << " sent";
}

struct FaultCase {
    const char* name;
    const char* fault;
    bool bAfterProgramming; // the fault meets the update after pages were programmed
};

// Calls of the chip layer in a whole update that meets no fault, counted once.
uint64_t ChipCallsOfACleanUpdate()
{
    static const uint64_t nCalls = [] {
        LinuxBackendOnSim run;
        std::unique_ptr<CTargetCamera> device = run.Create();
        return device && run.h.RunUpdate(*device) && run.h.window.result == 1
                   ? run.h.sim.Chip().Calls()
                   : 0;
    }();
    return nCalls;
}

class LibftdiD2xxOnSimFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LibftdiD2xxOnSimFaultTest, FailedUpdateEndsInBoundedTimeAndReleasesTheChannel)
{
    // "@" stands for the middle of a clean update, counted in chip calls.
    std::string fault = GetParam().fault;
    if (const size_t nAt = fault.find('@'); nAt != std::string::npos) {
        ASSERT_GT(ChipCallsOfACleanUpdate(), 0u);
        fault.replace(nAt, 1, std::to_string(ChipCallsOfACleanUpdate() / 2));
    }
    SimDisplayOptions options;
    std::string error;
    ASSERT_TRUE(ParseBridgeFault(fault, options.bridge, error)) << error;
    LinuxBackendOnSim run(options);
    std::unique_ptr<CTargetCamera> device = run.Create();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(run.h.RunUpdate(*device)) << "the update must end";
    EXPECT_EQ(run.h.window.result, 0);
    EXPECT_FALSE(run.h.DisplayFlashHoldsDecryptedImage());
    EXPECT_EQ(run.h.sim.Bridge().Flash().PageProgramCount() > 0, GetParam().bAfterProgramming);
    device.reset();
    EXPECT_FALSE(run.h.sim.Chip().IsClaimed(0, 0));
    EXPECT_EQ(run.d2xx.OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LibftdiD2xxOnSimFaultTest,
    ::testing::Values(FaultCase{"NoEchoFailsTheSynchronisation", "no-echo", false},
                      FaultCase{"ChipFallsSilentMidWrite", "silent=@", true},
                      FaultCase{"UnpluggedMidWrite", "unplug=@", true},
                      FaultCase{"BadChecksumFailsTheVerification", "bad-checksum=3", true},
                      FaultCase{"EraseNeverFinishes", "erase-stuck=1", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(LibftdiD2xxOnSimTest, StaleBytesBeforeStartUpAreDrainedAndTheUpdateSucceeds)
{
    SimDisplayOptions options;
    std::string error;
    ASSERT_TRUE(ParseBridgeFault("stale=fa01faab77", options.bridge, error)) << error;
    LinuxBackendOnSim run(options);
    std::unique_ptr<CTargetCamera> device = run.Create();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(run.h.RunUpdate(*device));
    EXPECT_EQ(run.h.window.result, 1);
    EXPECT_TRUE(run.h.DisplayFlashHoldsDecryptedImage());
}

TEST(LibftdiD2xxOnSimTest, DetailsTellTheHighSpeedChipOpenOrNotAndEnumerationStillFindsIt)
{
    LinuxBackendOnSim run;
    const auto flagsOf = [&run](uint32_t nIndex) {
        uint32_t dwFlags = 0xDEAD, dwType = 0, dwId = 0, dwLocId = 0;
        char szSerial[kD2xxDetailSerialSize] = {};
        char szDescription[kD2xxDetailDescriptionSize] = {};
        D2xxHandle hFtdi = nullptr;
        EXPECT_EQ(run.d2xx.GetDeviceInfoDetail(nIndex, &dwFlags, &dwType, &dwId, &dwLocId, szSerial,
                                               szDescription, &hFtdi),
                  kD2xxOk);
        return dwFlags;
    };
    uint32_t nDevices = 0;
    ASSERT_EQ(run.d2xx.CreateDeviceInfoList(&nDevices), kD2xxOk);
    ASSERT_EQ(nDevices, 2u);
    EXPECT_EQ(flagsOf(0), kD2xxFlagHighSpeed);
    EXPECT_EQ(flagsOf(1), kD2xxFlagHighSpeed);

    // The I2C channel held, as the device object holds it during an update.
    D2xxHandle hFtdi = nullptr;
    ASSERT_EQ(run.d2xx.Open(0, &hFtdi), kD2xxOk);
    EXPECT_EQ(flagsOf(0), kD2xxFlagOpened | kD2xxFlagHighSpeed);
    EXPECT_EQ(flagsOf(1), kD2xxFlagHighSpeed);

    // The enumeration looks at the open bit only: the held channel counts without details,
    // the serial channel beside it is found with its port.
    std::vector<FtdiDeviceRecord> records;
    ASSERT_EQ(EnumerateFtdiDevices(run.d2xx, records), 2);
    EXPECT_EQ(records[0].wVendorId, 0);
    EXPECT_EQ(records[1].wProductId, 0x6010);
    EXPECT_EQ(records[1].strDescription, "VQ Display B");
    EXPECT_EQ(records[1].nComPort, 7);

    EXPECT_EQ(run.d2xx.Close(hFtdi), kD2xxOk);
    EXPECT_EQ(flagsOf(0), kD2xxFlagHighSpeed);
    ASSERT_EQ(EnumerateFtdiDevices(run.d2xx, records), 1);
    EXPECT_EQ(records[0].strDescription, "VQ Display B");
    EXPECT_EQ(records[0].nComPort, 7);
}

TEST(LibftdiD2xxOnSimTest, SecondDisplayIsSeenThroughTheBackendsDeviceList)
{
    SimDisplayOptions options;
    options.nDisplays = 2;
    LinuxBackendOnSim run(options);
    const std::unique_ptr<CTargetCamera> device = run.Create();
    EXPECT_EQ(run.h.BoxTexts(), std::vector<std::wstring>{
                                    L"There are multiple VQD devices. Please connect only one."});
}

} // namespace
