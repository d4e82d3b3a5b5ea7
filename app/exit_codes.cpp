/*
 * Maps how a dialog run or a check ended onto the shared exit codes. Outcomes listed without a
 * return fall out of the switch to the default after it: kExitRefused for the dialog, kExitFailed
 * for a check.
 */
#include "app/exit_codes.h"

int OutcomeExitCode(EDialogOutcome outcome)
{
    switch (outcome) {
    case EDialogOutcome::kSucceeded:
    case EDialogOutcome::kUpToDate:
        return kExitUpdated;
    case EDialogOutcome::kFailed:
        return kExitFailed;
    case EDialogOutcome::kNoMonitor:
    case EDialogOutcome::kNoDevices:
        return kExitNotFound;
    case EDialogOutcome::kAborted:
    // An update still running when the dialog ended counts as aborted.
    case EDialogOutcome::kUpdating:
        return kExitAborted;
    case EDialogOutcome::kStarting:
    case EDialogOutcome::kReady:
    case EDialogOutcome::kCancelled:
    case EDialogOutcome::kRefused:
        break;
    }
    return kExitRefused;
}

int CheckExitCode(ECheckOutcome outcome)
{
    switch (outcome) {
    case ECheckOutcome::kHoldsPackage:
        return kExitUpdated;
    case ECheckOutcome::kNoMonitor:
    case ECheckOutcome::kNoDevice:
        return kExitNotFound;
    case ECheckOutcome::kDiffers:
    case ECheckOutcome::kIncomplete:
        break;
    }
    return kExitFailed;
}
