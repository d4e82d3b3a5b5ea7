#include "ui/tty/tty_dialog_keys.h"

#include "platform/terminal_keys.h"

namespace {

// A list can be stepped through when it is enabled and has something to step to.
bool CanStep(const CTtyDialogModel& model, int nID)
{
    return model.IsEnabled(nID) && model.ListCount(nID) > 1;
}

// Moves a list's selection on and tells the dialog, as choosing the next item would.
ETtyKeyAction StepList(CTtyDialogModel& model, int nID, IDialogEvents& events,
                       void (IDialogEvents::*pfnSelectionChanged)())
{
    if (!CanStep(model, nID))
        return ETtyKeyAction::kNone;
    model.ListSelectNext(nID);
    (events.*pfnSelectionChanged)();
    return ETtyKeyAction::kHandled;
}

} // namespace

ETtyKeyAction DispatchDialogKey(int nKey, CTtyDialogModel& model, IDialogEvents& events)
{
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
        return StepList(model, IDC_COMBO_DEVICE, events, &IDialogEvents::OnCbnSelchangeDevice);
    case 'p':
        return StepList(model, IDC_COMBO_PACKAGE, events, &IDialogEvents::OnCbnSelchangePackage);
    case 'a':
        events.OnSysCommand(IDM_ABOUTBOX);
        return ETtyKeyAction::kHandled;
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
    keys += L"a about, q quit";
    return keys;
}
