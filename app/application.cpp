/*
 * Runs the program from the front-end's platform bundle to the end of the update dialog.
 * RunApplication names every message box after the executable and wraps the device context in a
 * factory that the dialog calls to create its camera. It passes the bundle's settings to the
 * dialog and then runs the dialog modally. ApplicationName strips the directory and the last
 * extension from the path.
 */
#include "app/application.h"

#include "device/target_camera.h"

CApplicationResult RunApplication(const CAppPlatform& platform)
{
    CApplicationResult result;
    // Without a view nothing runs, and the result keeps its defaults with outcome kStarting.
    if (platform.pView == nullptr)
        return result;
    IDialogView& view = *platform.pView;
    view.SetMessageBoxCaption(ApplicationName(platform.strExePath));

    CDeviceContext* pDevice = platform.pDevice;
    // The lambda captures only the pointer, so a null context makes every creation yield no
    // device.
    CvqddisplayfwupdaterDlg::DeviceFactory createDevice =
        [pDevice]() -> std::unique_ptr<CTargetCameraBase> {
        if (pDevice == nullptr)
            return nullptr;
        return CTargetCamera::Create(*pDevice);
    };
    CvqddisplayfwupdaterDlg dlg(view, std::move(createDevice), platform.findMonitor);
    dlg.SetNoDevicesReason(platform.strNoDevicesReason);
    dlg.SetNoDevicesExplanation(platform.explainNoDevices);
    dlg.SetDisplayPresence(platform.displayPresence);
    dlg.SetForce(platform.bForce);
    // However the dialog ends, the program ends; its result is only passed on.
    result.nDialogResult = dlg.DoModal();
    result.outcome = dlg.Outcome();
    result.nExitCode = 0;
    return result;
}

std::wstring ApplicationName(std::wstring_view strExePath)
{
    const size_t nSlash = strExePath.find_last_of(L"/\\");
    std::wstring_view name =
        nSlash == std::wstring_view::npos ? strExePath : strExePath.substr(nSlash + 1);
    const size_t nDot = name.rfind(L'.');
    // nDot > 0 keeps a leading-dot name whole: ".tool" stays ".tool", while "C:\bin\tool.exe"
    // gives "tool".
    if (nDot != std::wstring_view::npos && nDot > 0)
        name = name.substr(0, nDot);
    return std::wstring(name);
}
