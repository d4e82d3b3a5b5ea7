/*
 * Steps through a scripted run one idle call at a time. Step 0 presses Update when it is enabled,
 * and otherwise falls through to closing. Step 1 closes, and every later call returns false so
 * that the loop can sleep.
 */
#include "ui/tty/tty_dialog_script.h"

bool CTtyDialogScript::OnIdle(const CTtyDialogModel& model, IDialogEvents& events)
{
    switch (m_nStep) {
    case 0:
        m_nStep = 1;
        if (model.IsEnabled(IDC_BUTTON_UPDATE)) {
            events.OnBnClickedUpdate();
            return true;
        }
        [[fallthrough]];
    case 1:
        m_nStep = 2;
        events.OnClose();
        return true;
    default:
        return false;
    }
}
