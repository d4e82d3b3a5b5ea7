#pragma once

// The command line of vqd-display-fw-updater and the exit status that tells scripts the
// outcome.

#include "app/tty/tty_ui_host.h"
#include "app/update_dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum ETtyExitCode : int {
    kExitUpdated = 0,  // the display was updated, or already runs the carried firmware
    kExitFailed = 1,   // the update ran and failed
    kExitUsage = 2,    // the arguments were wrong
    kExitNotFound = 3, // no display was found (no monitor, no device, no hardware access)
    kExitRefused = 4,  // no update was done: declined, refused, or the dialog was closed
    kExitAborted = 5,  // the display went away during the update
};

// What the simulated display reports and which faults it shows.
struct CTtySimOptions {
    std::optional<std::string> displayVersion; // the serial reply's version text, "01.04.00"
    std::optional<uint16_t> fx3Version;        // the FX3 firmware version word
    std::optional<std::string> usbSpeed;       // "super", "high" or "full"
    bool bNoMonitor = false;                   // no display among the monitors
    int nUnplugAtPercent = -1;                 // unplug the display at this percentage
    std::vector<std::string> faults;           // further faults by name
};

struct CTtyOptions {
    bool bHelp = false;
    bool bVersion = false;
    bool bSimulate = false;
    ETtyAnswers answers = ETtyAnswers::kKeys;
    CTtySimOptions sim;
};

// False with strError set when the arguments are wrong. args excludes the program name.
bool ParseTtyArguments(const std::vector<std::string>& args, CTtyOptions& options,
                       std::string& strError);

std::string TtyUsage(const std::string& strProgram);
std::string TtyVersionText();

// The exit status for how the dialog's run ended.
int TtyExitCode(EDialogOutcome outcome);
