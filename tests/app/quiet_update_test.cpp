// The update without a user on the simulated display: each outcome the deployment tools must
// tell apart, with what was written.
#include "app/quiet_update.h"

#include "app/exit_codes.h"
#include "app/monitor_detection.h"
#include "device/device_context.h"
#include "images/firmware/embedded_resources.h"
#include "sim/sim_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The options are applied to the simulated display. The test then compares the outcome, its exit
// code, and whether any flash page was programmed.
struct QuietCase {
    const char* name;
    std::vector<std::string> options; // the simulated display's, as on a command line
    bool bForce;
    EDialogOutcome outcome;
    int nExit;
    bool bDisplayWritten;
};

class QuietUpdateOutcomes : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietUpdateOutcomes, EndsWithTheOutcomeAndItsExitCode)
{
    const QuietCase& c = GetParam();
    SimDisplayOptions options;
    // Each option index is passed to ApplySimDisplayOption; a result of 0 or less fails the case
    // and prints the error text.
    for (size_t i = 0; i < c.options.size(); ++i) {
        std::string error;
        ASSERT_GT(ApplySimDisplayOption(c.options, i, options, error), 0) << error;
    }
    CSimDisplay sim(options);
    CQuietUiHost host(c.bForce);
    // The device context is built on the simulated platform with the host and the embedded
    // firmware resources, and with an empty path.
    CDeviceContext context(sim.Platform(host, EmbeddedResources()), std::filesystem::path());
    CQuietUpdateOptions quiet;
    quiet.bForce = c.bForce;
    quiet.nPresenceEvery = std::chrono::milliseconds(5);
    // The monitor check is passed as a callable, so RunQuietUpdate queries the simulated monitors
    // itself. Under the no-monitor fault that query returns 0.
    const CQuietUpdateResult result = RunQuietUpdate(
        &context, host, [&sim] { return FindMonitor(sim.Monitors()); }, quiet);
    EXPECT_EQ(result.outcome, c.outcome) << ::testing::PrintToString(result.text.size());
    EXPECT_EQ(OutcomeExitCode(result.outcome), c.nExit);
    // A nonzero page-program count means the display's flash was written. FailingDisplayStage and
    // DeviceLostMidUpdate expect true, so both fail after writing has begun.
    EXPECT_EQ(sim.Bridge().Flash().PageProgramCount() != 0, c.bDisplayWritten);
}

// The table fixes the exit codes. Succeeded and up-to-date give 0, failed gives 1, no monitor and
// no devices give 3, cancelled and refused give 4, and aborted gives 5. Forcing turns both the
// up-to-date and the unknown-version cases into a full written update.
INSTANTIATE_TEST_SUITE_P(
    , QuietUpdateOutcomes,
    ::testing::Values(
        QuietCase{"WholeUpdate", {}, false, EDialogOutcome::kSucceeded, 0, true},
        QuietCase{
            "NoMonitor", {"--fault", "no-monitor"}, false, EDialogOutcome::kNoMonitor, 3, false},
        QuietCase{"NoDevice", {"--fault", "unplug=1"}, false, EDialogOutcome::kNoDevices, 3, false},
        QuietCase{"UpToDate",
                  {"--display-version", "01.04.00"},
                  false,
                  EDialogOutcome::kUpToDate,
                  0,
                  false},
        QuietCase{"UpToDateForced",
                  {"--display-version", "01.04.00"},
                  true,
                  EDialogOutcome::kSucceeded,
                  0,
                  true},
        QuietCase{"UnknownVersion",
                  {"--display-version", "none"},
                  false,
                  EDialogOutcome::kCancelled,
                  4,
                  false},
        QuietCase{"UnknownVersionForced",
                  {"--display-version", "none"},
                  true,
                  EDialogOutcome::kSucceeded,
                  0,
                  true},
        QuietCase{
            "Usb2LinkRefused", {"--speed", "high"}, false, EDialogOutcome::kRefused, 4, false},
        QuietCase{"FailingFx3Stage",
                  {"--fault", "fx3-transfer=20"},
                  false,
                  EDialogOutcome::kFailed,
                  1,
                  false},
        QuietCase{"FailingDisplayStage",
                  {"--fault", "erase-stuck=2"},
                  false,
                  EDialogOutcome::kFailed,
                  1,
                  true},
        QuietCase{"DeviceLostMidUpdate",
                  {"--fault", "unplug=400000"},
                  false,
                  EDialogOutcome::kAborted,
                  5,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two simulated displays count as no device, even when forced. The result flags bSeveralDisplays,
// and neither a flash page program nor an FX3 transfer happens.
TEST(QuietUpdate, SeveralDisplaysAreNoDisplayToUpdate)
{
    SimDisplayOptions options;
    options.nDisplays = 2;
    CSimDisplay sim(options);
    CQuietUiHost host(true);
    CDeviceContext context(sim.Platform(host, EmbeddedResources()), std::filesystem::path());
    const CQuietUpdateResult result = RunQuietUpdate(
        &context, host, [&sim] { return FindMonitor(sim.Monitors()); }, CQuietUpdateOptions{});
    EXPECT_EQ(result.outcome, EDialogOutcome::kNoDevices);
    EXPECT_TRUE(result.bSeveralDisplays);
    EXPECT_EQ(sim.Bridge().Flash().PageProgramCount(), 0u);
    EXPECT_EQ(sim.Fx3().TransferCount(), 0u);
}

} // namespace
