#pragma once

// The command line of vqd-display-fw-updater and the exit status that tells scripts the
// outcome.

#include "app/exit_codes.h"
#include "app/update_dialog.h"
#include "dispfw/mpsse_link.h"
#include "sim/sim_display.h"
#include "ui/tty/tty_ui_host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The simulated display: what it reports and which faults it has, as the simulator's other
// command lines take them, and when it goes away during the update.
struct CTtySimOptions {
    SimDisplayOptions display;
    int nUnplugAtPercent = -1; // unplug the display when the bar reaches this percentage
};

struct CTtyOptions {
    // The USB ids of the display's FX3 on real hardware, when the user gives them.
    std::optional<uint16_t> wFx3VendorId;
    std::optional<uint16_t> wFx3ProductId;
    bool bHelp = false;
    bool bVersion = false;
    bool bSimulate = false;
    // Compare the display's flash with the package instead of updating (--check).
    bool bCheck = false;
    // Update also a display that runs the package's version or a newer one (--force).
    bool bForce = false;
    // How the display's configuration is written (--fast-link: the fast link mode).
    ELinkMode linkMode = ELinkMode::kExact;
    // Where the FTDI bridge's D2XX calls are recorded, one line per call; empty: nowhere.
    std::string strTracePath;
    // Where the run's JSON line is appended (--log); empty: nowhere.
    std::string strLogPath;
    ETtyAnswers answers = ETtyAnswers::kKeys;
    CTtySimOptions sim;
};

// False with strError set when the arguments are wrong. args excludes the program name.
bool ParseTtyArguments(const std::vector<std::string>& args, CTtyOptions& options,
                       std::string& strError);

std::string TtyUsage(const std::string& strProgram);
std::string TtyVersionText();

// The exit status for how the dialog's run ended, and for --check (app/exit_codes.h).
inline int TtyExitCode(EDialogOutcome outcome)
{
    return OutcomeExitCode(outcome);
}
inline int TtyExitCode(ECheckOutcome outcome)
{
    return CheckExitCode(outcome);
}
