#include "programs/win32/win32_program.h"

#include "app/application.h"
#include "app/exit_codes.h"
#include "app/firmware_check.h"
#include "app/missing_libraries.h"
#include "app/monitor_detection.h"
#include "app/quiet_update.h"
#include "app/run_log.h"
#include "core/pe_image.h"
#include "core/utf8.h"
#include "device/device_context.h"
#include "device/target_camera.h"
#include "platform/win32/win32_append_line.h"
#include "platform/win32/win32_device_boundaries.h"
#include "platform/win32/win32_host_name.h"
#include "platform/win32/win32_module_path.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/wmi_monitor_source.h"
#include "statuslog/status_log.h"
#include "ui/win32/win32_dialog_view.h"
#include "ui/win32/win32_ui_host.h"

#include <chrono>
#include <optional>

namespace {

// What the loader found, in the words of the box that tells the user.
CLibraryState LibraryState(bool bLoaded, const CWin32LibraryFailure& failure)
{
    using EKind = CWin32LibraryFailure::EKind;
    using enum CLibraryState::EState;
    CLibraryState library;
    if (bLoaded)
        return library;
    library.bLibraryIs64Bit = failure.wMachine == kPeMachineX64;
    // A library of the program's other bitness is put right by the other program; one built for
    // another processor is not.
    const bool bOtherBitness =
        failure.wMachine == kPeMachineX64 || failure.wMachine == kPeMachineX86;
    switch (failure.kind) {
    case EKind::kNone:
    case EKind::kNotFound:
        library.state = kMissing;
        break;
    case EKind::kOtherMachine:
        library.state = bOtherBitness ? kOtherBitness : kUnusable;
        library.dwError = failure.dwError;
        break;
    case EKind::kDependencyMissing:
        library.state = kDependencyMissing;
        library.strDependency = failure.strDependency;
        break;
    case EKind::kDependencyMachine:
        library.state = bOtherBitness ? kDependencyBitness : kUnusable;
        library.strDependency = failure.strDependency;
        library.dwError = failure.dwError;
        break;
    case EKind::kEntryPointsMissing:
    case EKind::kNotLoadable:
        library.state = kUnusable;
        library.dwError = failure.dwError;
        break;
    }
    return library;
}

// Appends the run's line to the log the switches name; false when it could not be written.
bool WriteRunLog(const CWin32Switches& switches, CRunLogRecord record,
                 std::chrono::system_clock::time_point started, const std::wstring& strExePath)
{
    record.time = started;
    record.strProgram = ToUtf8(ApplicationName(strExePath));
    record.strHost = Win32HostName();
    return Win32AppendWholeLine(switches.strLogPath, RunLogLine(record));
}

std::wstring LogFailureText(const CWin32Switches& switches)
{
    return L"The log could not be written to " + switches.strLogPath + L".";
}

} // namespace

int RunWin32Updater(const CWin32Switches& switches)
{
    const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    const bool bLog = !switches.strLogPath.empty();
    // The host first: it must outlive every object that may send to the UI thread. Without a
    // user there is no window at all, not even the host's message-only one.
    std::optional<CWin32UiHost> windowHost;
    std::optional<CQuietUiHost> quietHost;
    if (switches.bQuiet)
        quietHost.emplace(switches.bForce);
    else
        windowHost.emplace();
    IUiHost& host = switches.bQuiet ? static_cast<IUiHost&>(*quietHost) : *windowHost;
    std::optional<CWin32DialogView> view;
    if (windowHost)
        view.emplace(*windowHost);
    // The display's libraries are loaded at run time, so a machine without one still starts
    // and can be told what it lacks.
    CWin32DeviceBoundaries boundaries;
    CWin32ModuleResources resources; // the program's own module: both firmware images
    CWmiMonitorSource monitors;
    // Status.log goes into the current directory, where the user started the program.
    CDeviceContext device(boundaries.Platform(host, resources), kStatusLogFileName);
    device.link.SetMode(switches.linkMode);

    CAppPlatform platform;
    platform.pDevice = &device;
    platform.findMonitor = [&monitors] { return FindMonitor(monitors); };
    // Windows tells the dialog of every change of every device, several for one plug: only a
    // display that the FTDI library no longer lists ends a running update.
    platform.displayPresence = [](const CTargetCameraBase& dev) { return dev.IsDisplayListed(); };
    // Without its own path the program still runs; its boxes then have no caption.
    Win32ExecutablePath(platform.strExePath);

    // Each library is asked the way the update will use it: the bridge driver from the system
    // folder, the USB access library from the program's folder by the same load the device
    // discovery makes (it is kept, not loaded twice), then the camera library, which imports
    // it, with its four entry points. A display that cannot be reached for want of one of them
    // is reported as that, and why, not as a cable to check.
    CMissingLibraries missing;
    missing.ftdiDriver = LibraryState(boundaries.d2xx.Loaded(), boundaries.d2xx.LoadFailure());
    const bool bUsbLoaded = device.usb.Load();
    missing.usbAccessLibrary = LibraryState(bUsbLoaded, boundaries.usbLoader.LoadFailure());
    const bool bCameraLoaded = boundaries.camera.IsAvailable();
    missing.cameraLibrary = LibraryState(bCameraLoaded, boundaries.camera.LoadFailure());
    platform.strNoDevicesReason = MissingLibrariesText(missing);

    if (switches.bCheck) {
        if (windowHost)
            windowHost->SetCaption(ApplicationName(platform.strExePath));
        CFirmwareCheckResult check = RunFirmwareCheck(&device, platform.findMonitor);
        // A display that cannot be reached for want of a library is said as the dialog says it.
        if (check.outcome == ECheckOutcome::kNoDevice && !platform.strNoDevicesReason.empty())
            check.text = platform.strNoDevicesReason;
        const bool bHolds = check.outcome == ECheckOutcome::kHoldsPackage;
        const int nExit = CheckExitCode(check.outcome);
        // A log that cannot be written is said in the result and changes nothing else.
        if (bLog && !WriteRunLog(switches, RunLogRecordOfCheck(device.journal, check, nExit),
                                 started, platform.strExePath))
            check.text += L"\n\n" + LogFailureText(switches);
        if (windowHost)
            windowHost->ShowMessageBox(check.text.c_str(),
                                       kMbOk | (bHolds ? kMbIconInformation : kMbIconWarning));
        return nExit;
    }

    if (quietHost) {
        CQuietUpdateOptions options;
        options.bForce = switches.bForce;
        options.strNoDevicesReason = platform.strNoDevicesReason;
        const CQuietUpdateResult quiet =
            RunQuietUpdate(&device, *quietHost, platform.findMonitor, options);
        const int nExit = OutcomeExitCode(quiet.outcome);
        if (bLog) {
            CRunLogRecord record = RunLogRecordOfUpdate(device.journal, quiet.outcome, nExit);
            if (quiet.bMissingLibrary)
                record.strOutcome = "missing library";
            else if (quiet.bSeveralDisplays)
                record.strOutcome = "several displays";
            // Nobody is there to be told: the exit code stays the outcome's.
            WriteRunLog(switches, std::move(record), started, platform.strExePath);
        }
        return nExit;
    }

    platform.pView = &*view;
    const CApplicationResult result = RunApplication(platform);
    // The dialog's run ends with 0 however it ended: the log gives that code beside the outcome.
    if (bLog && !WriteRunLog(switches, RunLogRecordOfUpdate(device.journal, result.outcome, 0),
                             started, platform.strExePath))
        windowHost->ShowMessageBox(LogFailureText(switches).c_str(), kMbOk | kMbIconWarning);
    // Every way the dialog ends is a normal end of the program.
    return 0;
}
