#pragma once

// Start-up: from the process start to the end of the update dialog, over the platform bundle
// that the front-end builds once.

#include "app/dialog_view.h"
#include "app/update_dialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct CDeviceContext;

struct CAppPlatform {
    IDialogView* pView = nullptr;
    // The device objects' boundaries and shared link; null where the platform has no access
    // to the display's interfaces, so that no display is found.
    CDeviceContext* pDevice = nullptr;
    // FindMonitor over the platform's monitor source; empty finds no monitor.
    CvqddisplayfwupdaterDlg::MonitorFinder findMonitor;
    // Tells, on a device change during an update, whether the display is still attached;
    // empty where the platform's notifications speak only of the display's own devices, so
    // that every one of them during an update is the display going.
    CvqddisplayfwupdaterDlg::DisplayPresence displayPresence;
    // Path of the running executable; its file name names the program in every box.
    std::wstring strExePath;
    // What the platform lacks to reach the display (a missing library, and what installs it);
    // when no display is found the user is told this instead of "There are no devices".
    std::wstring strNoDevicesReason;
    // Asked each time no display is found and strNoDevicesReason is empty: why the platform
    // found none although one may be attached (listed, but not accessible to the user). A text
    // is told instead of "There are no devices"; empty, or no function, leaves that box.
    CvqddisplayfwupdaterDlg::NoDevicesExplanation explainNoDevices;
    // Update enabled whatever the display's version (--force).
    bool bForce = false;
};

struct CApplicationResult {
    int nExitCode = 0;     // the program's own code: always 0, however the dialog ended
    int nDialogResult = 0; // what the modal loop returned (kIdOk, kIdCancel, 0 after a quit)
    EDialogOutcome outcome = EDialogOutcome::kStarting;
};

// The executable's file name without its directory and its extension.
std::wstring ApplicationName(std::wstring_view strExePath);

// Runs the update dialog modally and returns once it has ended and destroyed its devices.
CApplicationResult RunApplication(const CAppPlatform& platform);
