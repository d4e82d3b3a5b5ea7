#pragma once

// The one table of exit codes that tells a script or a deployment tool how a run ended: the
// terminal program's always, the Windows program's with --check or --quiet (without them it
// ends with 0 however the dialog ended).

#include "app/firmware_check.h"
#include "app/update_dialog.h"

enum ETtyExitCode : int {
    kExitUpdated = 0,  // the display was updated, or already runs the carried firmware
    kExitFailed = 1,   // the update ran and failed
    kExitUsage = 2,    // the arguments were wrong
    kExitNotFound = 3, // no display was found (no monitor, no device, no hardware access)
    kExitRefused = 4,  // no update was done: declined, refused, or the dialog was closed
    kExitAborted = 5,  // the display went away during the update
};

// The exit code for how the dialog's run ended.
int OutcomeExitCode(EDialogOutcome outcome);
// The exit code of a check: 0 when the display holds the package, 1 when a block differs or
// the check could not be completed, 3 when no display was found.
int CheckExitCode(ECheckOutcome outcome);
