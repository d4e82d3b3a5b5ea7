#include "programs/tty/tty_front_end.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct CRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

CRun RunUpdater(std::vector<std::string> args, bool bTerminal = false,
                const char* pszProgram = "/usr/bin/vqd-display-fw-updater")
{
    std::ostringstream out;
    std::ostringstream err;
    CTtyEnvironment environment;
    environment.bOutputIsTerminal = bTerminal;
    environment.bReadInput = false;
    CRun run;
    run.nExit = RunTtyFrontEnd(pszProgram, args, out, err, environment);
    run.strOut = out.str();
    run.strErr = err.str();
    return run;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const char* const kConfirm = "Press the OK button to start software update.\n";
const char* const kLost = "And make sure VQ Dispaly is powered on.\n";

struct CScenario {
    const char* pszName;
    std::vector<std::string> args;
    int nExit;
    std::vector<std::string> shown; // in this order
    std::vector<std::string> notShown;
};

TEST(TtyFrontEnd, ScriptedRunsOnTheSimulatedDisplayShowTheDialogAndExitWithTheOutcome)
{
    const CScenario scenarios[] = {
        {"whole update",
         {"--simulate", "--yes"},
         0,
         {"Device:    VQ Display(0)\n", "Package:   v1.04.00\n", "Update to 010400\n",
          "Update:    enabled\n", "-- vqd-display-fw-updater: Information --\n", kConfirm,
          "? OK (--yes)\n", "Update:    disabled\n", "Writting FX3(Flash) Data[0%]\n",
          "Writting FX3(Flash) Data[100%]\n", "Writing Firmware data[100%]\n",
          "Update succeeded.\n[O]K? OK (--yes)\n", "Result: Update succeeded.\n"},
         {"Update failed."}},
        {"newer display",
         {"--simulate", "--yes", "--display-version", "01.05.00"},
         0,
         {"Update to 010500(New) -> 010400(Old)\n", "Update:    disabled\n",
          "The device firmware is up to date.\n", "Result: The device firmware is up to date.\n"},
         {kConfirm, "Writting"}},
        {"equal display",
         {"--simulate", "--yes", "--display-version=01.04.00"},
         0,
         {"Update to 010400\n", "The device firmware is up to date.\n"},
         {kConfirm}},
        {"confirmation declined",
         {"--simulate", "--no"},
         4,
         {kConfirm, "[O]K / [C]ancel (Enter: Cancel)? Cancel (--no)\n"},
         {"Writting", "Update succeeded."}},
        {"display lost at 40 percent",
         {"--simulate", "--yes", "--unplug-at", "40"},
         5,
         {"Writting FX3(Flash) Data[40%]\n", "-- vqd-display-fw-updater: Warning --\n", kLost},
         {"Writing Firmware data", "Update succeeded.", "Update failed."}},
        {"device change at 100 percent is ignored",
         {"--simulate", "--yes", "--unplug-at", "100"},
         1,
         {"Writting FX3(Flash) Data[100%]\n", "Update failed.\nTry updating again.\n"},
         {kLost}},
        {"slow USB link",
         {"--simulate", "--yes", "--speed", "high"},
         4,
         {kConfirm, "-- vqd-display-fw-updater: Error --\n",
          "VQ Display is not recognized correctly."},
         {"Writting"}},
        {"no monitor",
         {"--simulate", "--yes", "--fault", "no-monitor"},
         3,
         {"And make sure VQ Display is powered on.\n"},
         {kConfirm}},
        {"unreadable version, update declined",
         {"--simulate", "--no", "--fault", "serial=refuse"},
         4,
         {"Fail to get a version number of the device.\nWill you update the device?\n",
          "? No (--no)\n", "Updating is canceled.\n"},
         {"Writting"}},
        {"unreadable version, updated all the same",
         {"--simulate", "--yes", "--fault", "serial=refuse"},
         0,
         {"? Yes (--yes)\n", "Update to 010400\n", "Writing Firmware data[100%]\n",
          "Update succeeded.\n"},
         {"Writting FX3"}},
    };
    for (const CScenario& s : scenarios) {
        SCOPED_TRACE(s.pszName);
        const CRun run = RunUpdater(s.args);
        EXPECT_EQ(run.nExit, s.nExit);
        size_t nFrom = 0;
        for (const std::string& part : s.shown) {
            const size_t nAt = run.strOut.find(part, nFrom);
            EXPECT_NE(nAt, std::string::npos) << "missing or out of order: " << part;
            if (nAt != std::string::npos)
                nFrom = nAt + part.size();
        }
        for (const std::string& part : s.notShown)
            EXPECT_FALSE(Has(run.strOut, part)) << "shown: " << part;
        // Not a terminal: plain lines only.
        EXPECT_FALSE(Has(run.strOut, "\x1b")) << run.strOut;
        EXPECT_FALSE(Has(run.strOut, "\r")) << run.strOut;
        EXPECT_TRUE(run.strErr.empty()) << run.strErr;
    }
}

TEST(TtyFrontEnd, TerminalRedrawsTheProgressLineInPlace)
{
    const CRun run = RunUpdater({"--simulate", "--yes"}, /*bTerminal=*/true);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Has(run.strOut, "\r[\x1b[7m")) << run.strOut;
    EXPECT_TRUE(Has(run.strOut, "Writing Firmware data[100%]"));
    // The box after the bar starts on a line of its own.
    EXPECT_TRUE(Has(run.strOut, "\x1b[K\n-- vqd-display-fw-updater: Information --\nUpdate "
                                "succeeded.\n"));
}

TEST(TtyFrontEnd, ARenamedProgramCaptionsEveryBoxWithItsNewName)
{
    const CRun run =
        RunUpdater({"--simulate", "--yes", "--fault", "serial=refuse", "--speed", "high"}, false,
                   "/tmp/tools/display-updater.bin");
    EXPECT_EQ(run.nExit, 4);
    // The device object's boxes and the dialog's alike.
    EXPECT_TRUE(Has(run.strOut, "-- display-updater: Error --\nFail to get a version number"));
    EXPECT_TRUE(Has(run.strOut, "-- display-updater: Information --\nPress the OK button"));
    EXPECT_TRUE(Has(run.strOut, "-- display-updater: Error --\nVQ Display is not recognized"));
    EXPECT_FALSE(Has(run.strOut, "-- vqd-display-fw-updater"));
}

// This machine has no VQ Display attached: the real interfaces find no monitor of it.
TEST(TtyFrontEnd, WithoutSimulationTheMachinesOwnDisplayIsLookedFor)
{
    const CRun run = RunUpdater({"--yes"});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Has(run.strOut, "VQ Display is not found. Please connect both HDMI & USB "
                                "cables. And make sure VQ Display is powered on."));
    EXPECT_FALSE(Has(run.strOut, kConfirm));
}

TEST(TtyFrontEnd, ArgumentsHelpAndVersion)
{
    const CRun bad = RunUpdater({"--simulate", "--unplug-at", "200"});
    EXPECT_EQ(bad.nExit, 2);
    EXPECT_TRUE(bad.strOut.empty());
    EXPECT_EQ(bad.strErr, "vqd-display-fw-updater: --unplug-at takes a percentage from 0 to 100\n"
                          "Try 'vqd-display-fw-updater --help' for more information.\n");

    const CRun help = RunUpdater({"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_TRUE(Has(help.strOut, "Usage: vqd-display-fw-updater "));
    EXPECT_TRUE(Has(help.strOut, "Exit status:\n"));
    EXPECT_TRUE(Has(help.strOut, "--unplug-at PERCENT"));

    const CRun version = RunUpdater({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, "VQ Display updater, Version 1.04.00\n");
}

} // namespace
