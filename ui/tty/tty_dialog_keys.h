#pragma once

// The dialog's keys in the terminal: which key stands for which button or list, and which of
// them the dialog's state lets the user press.

#include "app/dialog_view.h"
#include "ui/tty/tty_dialog_model.h"

#include <string>

enum class ETtyKeyAction {
    kNone,    // the key means nothing here, or its control cannot be used
    kHandled, // the key went to its handler
    kClose,   // the key asked the dialog to close (or cancel); it may have refused
};

// Hands one key to the dialog's handler for it, moving a list's selection first where the key
// stands for the list.
ETtyKeyAction DispatchDialogKey(int nKey, CTtyDialogModel& model, IDialogEvents& events);

// The keys that do something in this state, as the dialog's help line lists them.
std::wstring DialogKeysHelp(const CTtyDialogModel& model);
