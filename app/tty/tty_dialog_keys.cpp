/*
 * Maps one key from the terminal to an event of the dialog, and builds the hint listing the keys
 * that act right now. DispatchDialogKey checks the model before acting, so Update and the list
 * keys do nothing while their control cannot act. It tells the caller whether the key was ignored,
 * handled, or closes the dialog. DialogKeysHelp applies the same tests, so the hint names only
 * keys that DispatchDialogKey would act on.
 */
#include "app/tty/tty_dialog_keys.h"

#include "platform/terminal_keys.h"

namespace {

// A list can be stepped through when it is enabled and has something to step to.
bool CanStep(const CTtyDialogModel& model, int nID)
{
    return model.IsEnabled(nID) && model.ListCount(nID) > 1;
}

} // namespace

ETtyKeyAction DispatchDialogKey(int nKey, CTtyDialogModel& model, IDialogEvents& events)
{
    // Only ASCII capitals are folded, so 'U' acts as 'u'; the control keys pass through unchanged.
    const int nLower = nKey >= 'A' && nKey <= 'Z' ? nKey - 'A' + 'a' : nKey;
    switch (nLower) {
    case 'u':
        if (!model.IsEnabled(IDC_BUTTON_UPDATE))
            return ETtyKeyAction::kNone;
        events.OnBnClickedUpdate();
        return ETtyKeyAction::kHandled;
    case kKeyEnter:
        // Enter presses the focused button if it can be pressed, else the dialog's default.
        if (model.Focus() == IDC_BUTTON_UPDATE && model.IsEnabled(IDC_BUTTON_UPDATE))
            events.OnBnClickedUpdate();
        else
            events.OnOK();
        return ETtyKeyAction::kHandled;
    case 'd':
        if (!CanStep(model, IDC_COMBO_DEVICE))
            return ETtyKeyAction::kNone;
        // The selection moves before the event is sent, so its handler reads the new selection.
        model.ListSelectNext(IDC_COMBO_DEVICE);
        events.OnCbnSelchangeDevice();
        return ETtyKeyAction::kHandled;
    case 'p':
        if (!CanStep(model, IDC_COMBO_PACKAGE))
            return ETtyKeyAction::kNone;
        model.ListSelectNext(IDC_COMBO_PACKAGE);
        events.OnCbnSelchangePackage();
        return ETtyKeyAction::kHandled;
    case 'a':
        events.OnSysCommand(IDM_ABOUTBOX);
        return ETtyKeyAction::kHandled;
    // Escape cancels while the other close keys close, but every one of them reports kClose
    // whatever the handler did with it.
    case kKeyEscape:
        events.OnCancel();
        return ETtyKeyAction::kClose;
    case 'q':
    case kKeyInterrupt:
    case kKeyEndOfInput:
        events.OnClose();
        return ETtyKeyAction::kClose;
    default:
        return ETtyKeyAction::kNone;
    }
}

std::wstring DialogKeysHelp(const CTtyDialogModel& model)
{
    std::wstring keys;
    if (model.IsEnabled(IDC_BUTTON_UPDATE))
        keys += L"u update, ";
    if (CanStep(model, IDC_COMBO_DEVICE))
        keys += L"d next device, ";
    if (CanStep(model, IDC_COMBO_PACKAGE))
        keys += L"p next package, ";
    // The about and quit keys are always listed, since DispatchDialogKey always handles them.
    keys += L"a about, q quit";
    return keys;
}
