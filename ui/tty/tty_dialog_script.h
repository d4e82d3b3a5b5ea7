#pragma once

// The dialog's way through a script's run (--yes, --no): at the first idle moment it presses
// Update when Update is enabled, and at the next it closes the dialog; when Update is disabled
// it closes at once. A close while the update runs has no effect, and the result ends the run.

#include "app/dialog_view.h"
#include "ui/tty/tty_dialog_model.h"

class CTtyDialogScript {
public:
    // One step at an idle moment of the loop: true when it acted.
    bool OnIdle(const CTtyDialogModel& model, IDialogEvents& events);

private:
    int m_nStep = 0; // what the script did so far
};
