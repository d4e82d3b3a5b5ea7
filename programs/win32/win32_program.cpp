#include "programs/win32/win32_program.h"

#include "app/application.h"
#include "app/missing_libraries.h"
#include "platform/win32/ui/win32_dialog_view.h"
#include "platform/win32/ui/win32_ui_host.h"
#include "platform/win32/win32_d2xx.h"
#include "platform/win32/win32_module_path.h"

int RunWin32Updater()
{
    // The host first: it must outlive every object that may send to the UI thread.
    CWin32UiHost host;
    CWin32DialogView view(host);
    CWin32D2xx d2xx;

    CAppPlatform platform;
    platform.pView = &view;
    Win32ExecutablePath(platform.strExePath);
    CMissingLibraries missing;
    missing.bFtdiDriver = !d2xx.Loaded();
    platform.strNoDevicesReason = MissingLibrariesText(missing);

    RunApplication(platform);
    // Every way the dialog ends is a normal end of the program.
    return 0;
}
