/*
 * Checks the terminal program's argument parser and the texts and exit codes that go with it. A
 * table of argument lists is fed to ParseTtyArguments, each with whether it must be accepted and,
 * when not, a part of the error text expected. A second test reads the parsed values back out of
 * CTtyOptions, and a third ties every dialog outcome to its exit status and to a line of the help
 * text.
 */
#include "programs/tty/tty_options.h"

#include <gtest/gtest.h>

namespace {

struct CParseCase {
    std::vector<std::string> args;
    bool bOk;
    // Empty for accepted cases, where the error text is not checked.
    const char* pszErrorPart; // part of the error text when !bOk
};

TEST(TtyOptions, AcceptsTheDocumentedArgumentsAndRejectsEverythingElse)
{
    // Simulator options are refused without --simulate; values may follow as the next argument or
    // after "=", and a missing, malformed or out-of-range value names its option in the error.
    const CParseCase cases[] = {
        {{}, true, ""},
        {{"--yes"}, true, ""},
        {{"-n"}, true, ""},
        {{"--simulate", "--display-version=01.05.00"}, true, ""},
        {{"--simulate", "--display-version", "none"}, true, ""},
        {{"--simulate", "--fx3-version=0238", "--speed", "high"}, true, ""},
        {{"--simulate", "--unplug-at=40", "--fault=serial=refuse", "--fault", "nack=3"}, true, ""},
        {{"--yes", "--no"}, false, "exclude"},
        {{"--frobnicate"}, false, "unknown argument: --frobnicate"},
        {{"--display-version=01.05.00"}, false, "need --simulate"},
        {{"--unplug-at", "10"}, false, "need --simulate"},
        {{"--simulate", "--display-version=1.5"}, false, "--display-version"},
        {{"--simulate", "--display-version"}, false, "--display-version"},
        {{"--simulate", "--unplug-at=101"}, false, "--unplug-at"},
        {{"--simulate", "--unplug-at=-1"}, false, "--unplug-at"},
        {{"--simulate", "--unplug-at=4x"}, false, "--unplug-at"},
        {{"--simulate", "--unplug-at"}, false, "--unplug-at"},
        {{"--simulate", "--fx3-version=10000"}, false, "--fx3-version"},
        {{"--simulate", "--speed=warp"}, false, "--speed"},
        {{"--simulate", "--fault=warp-drive"}, false, "warp-drive"},
        {{"--fx3-usb-id", "04b4:00f1"}, true, ""},
        {{"--fx3-usb-id=04b4"}, false, "--fx3-usb-id"},
        {{"--fx3-usb-id=04b4:00f1x"}, false, "--fx3-usb-id"},
        {{"--fx3-usb-id=12345:1"}, false, "--fx3-usb-id"},
        {{"--trace", "ftdi.trace"}, true, ""},
        {{"--simulate", "--trace=ftdi.trace"}, true, ""},
        {{"--fast-link"}, true, ""},
        {{"--simulate", "--yes", "--fast-link"}, true, ""},
        {{"--fast-link=yes"}, false, "unknown argument"},
        {{"--trace"}, false, "--trace"},
        {{"--trace="}, false, "--trace"},
    };
    for (const CParseCase& c : cases) {
        CTtyOptions options;
        std::string strError;
        std::string strArgs;
        for (const auto& a : c.args)
            strArgs += a + " ";
        EXPECT_EQ(ParseTtyArguments(c.args, options, strError), c.bOk) << strArgs;
        if (!c.bOk) {
            EXPECT_NE(strError.find(c.pszErrorPart), std::string::npos) << strArgs << strError;
        }
    }
}

TEST(TtyOptions, ParsedValuesReachTheOptions)
{
    CTtyOptions options;
    std::string strError;
    // "--unplug-at 0x28" shows that the percentage accepts a hexadecimal prefix: 0x28 is read as
    // 40.
    ASSERT_TRUE(
        ParseTtyArguments({"--simulate", "--yes", "--display-version", "01.05.00",
                           "--fx3-version=0238", "--unplug-at", "0x28", "--fault=serial=refuse",
                           "--fault", "no-monitor", "--speed=high", "--trace", "run.trace"},
                          options, strError))
        << strError;
    EXPECT_TRUE(options.bSimulate);
    EXPECT_EQ(options.strTracePath, "run.trace");
    EXPECT_EQ(options.answers, ETtyAnswers::kYes);
    EXPECT_EQ(options.sim.display.versionText, "01.05.00");
    EXPECT_EQ(options.sim.display.wFX3FwVersion, 0x238);
    EXPECT_EQ(options.sim.display.serialFault, ESimSerialFault::Refuse);
    EXPECT_TRUE(options.sim.display.bNoMonitor);
    EXPECT_EQ(options.sim.display.speed, EFx3LinkSpeed::High);
    EXPECT_EQ(options.sim.nUnplugAtPercent, 40);
    EXPECT_EQ(options.linkMode, ELinkMode::kExact);
    // The same options object is reused for a second parse; --fast-link switches the link from the
    // exact mode to the fast one.
    ASSERT_TRUE(ParseTtyArguments({"--fast-link"}, options, strError)) << strError;
    EXPECT_EQ(options.linkMode, ELinkMode::kFast);

    // Hex digits are accepted in either case, so "0A0f" gives 0x0a0f.
    ASSERT_TRUE(ParseTtyArguments({"--fx3-usb-id=1d6b:0A0f"}, options, strError)) << strError;
    EXPECT_EQ(options.wFx3VendorId, 0x1d6b);
    EXPECT_EQ(options.wFx3ProductId, 0x0a0f);
}

TEST(TtyOptions, ExitStatusTellsTheOutcomeAndHelpListsEveryCode)
{
    // Several outcomes share a status: both up to date and succeeded give 0, and cancelled,
    // refused and ready all give 4.
    const std::pair<EDialogOutcome, int> cases[] = {
        {EDialogOutcome::kSucceeded, 0}, {EDialogOutcome::kUpToDate, 0},
        {EDialogOutcome::kFailed, 1},    {EDialogOutcome::kNoMonitor, 3},
        {EDialogOutcome::kNoDevices, 3}, {EDialogOutcome::kCancelled, 4},
        {EDialogOutcome::kRefused, 4},   {EDialogOutcome::kReady, 4},
        {EDialogOutcome::kAborted, 5},
    };
    const std::string strHelp = TtyUsage("vqd-display-fw-updater");
    for (const auto& [outcome, nCode] : cases) {
        EXPECT_EQ(TtyExitCode(outcome), nCode) << static_cast<int>(outcome);
        // The help must list each status as its own indented line, such as "\n  4  ".
        EXPECT_NE(strHelp.find("\n  " + std::to_string(nCode) + "  "), std::string::npos) << nCode;
    }
    // Status 2 comes from argument errors rather than from an outcome, so its help line is checked
    // separately.
    EXPECT_NE(strHelp.find("\n  2  the arguments were wrong"), std::string::npos);
    EXPECT_EQ(TtyVersionText(), "VQ Display updater, Version 1.04.00\n");
}

} // namespace
