#include "programs/tty/tty_front_end.h"

#include "app/application.h"
#include "app/firmware_check.h"
#include "app/monitor_detection.h"
#include "app/run_log.h"
#include "device/device_context.h"
#include "device/target_camera.h"
#include "images/firmware/embedded_resources.h"
#include "platform/linux/append_line.h"
#include "platform/linux/display_access.h"
#include "platform/linux/drm_monitor_source.h"
#include "platform/linux/host_name.h"
#include "platform/linux/libftdi_d2xx.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal_input.h"
#include "platform/linux/udev_device_monitor.h"
#include "platform/tracing_d2xx.h"
#include "programs/tty/display_access_text.h"
#include "programs/tty/tty_options.h"
#include "sim/sim_display.h"
#include "statuslog/status_log.h"
#include "ui/tty/tty_console.h"
#include "ui/tty/tty_dialog_view.h"
#include "ui/tty/tty_ui_host.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

namespace {

std::string ProgramName(const std::string& strPath)
{
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

const wchar_t* OutcomeText(EDialogOutcome outcome)
{
    switch (outcome) {
    case EDialogOutcome::kSucceeded:
        return L"Update succeeded.";
    case EDialogOutcome::kFailed:
        return L"Update failed.";
    case EDialogOutcome::kUpToDate:
        return L"The device firmware is up to date.";
    case EDialogOutcome::kAborted:
    case EDialogOutcome::kUpdating:
        return L"the display went away during the update; the update was aborted.";
    case EDialogOutcome::kNoMonitor:
    case EDialogOutcome::kNoDevices:
        return L"no display was found.";
    case EDialogOutcome::kCancelled:
        return L"the update was not started.";
    case EDialogOutcome::kRefused:
        return L"the update was refused.";
    case EDialogOutcome::kStarting:
    case EDialogOutcome::kReady:
        break;
    }
    return L"no update was done.";
}

// Appends the run's line to the log the user named; a log that cannot be written is said on
// stderr and changes nothing else.
void WriteRunLog(const CTtyOptions& options, CRunLogRecord record,
                 std::chrono::system_clock::time_point started, const std::string& strProgram,
                 std::ostream& err)
{
    if (options.strLogPath.empty())
        return;
    record.time = started;
    record.strProgram = strProgram;
    record.strHost = LocalHostName();
    if (!AppendWholeLine(options.strLogPath, RunLogLine(record)))
        err << strProgram << ": cannot write the log to '" << options.strLogPath << "'\n";
}

} // namespace

int RunTtyFrontEnd(const std::string& strProgramPath, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err, const CTtyEnvironment& environment)
{
    const std::string strProgram = ProgramName(strProgramPath);
    CTtyOptions options;
    std::string strError;
    if (!ParseTtyArguments(args, options, strError)) {
        err << strProgram << ": " << strError << "\n"
            << "Try '" << strProgram << " --help' for more information.\n";
        return kExitUsage;
    }
    if (options.bHelp) {
        out << TtyUsage(strProgram);
        return kExitUpdated;
    }
    if (options.bVersion) {
        out << TtyVersionText();
        return kExitUpdated;
    }

    const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    // Opened before anything talks to the bridge, so that a path that cannot be written is
    // reported before the run rather than after it.
    CTraceFile traceFile;
    if (!options.strTracePath.empty() && !traceFile.Open(options.strTracePath)) {
        err << strProgram << ": cannot write the trace to '" << options.strTracePath << "'\n";
        return kExitUsage;
    }
    ITraceSink* pTrace = traceFile.IsOpen() ? &traceFile : nullptr;

    CTtyConsole console(out, environment.bOutputIsTerminal);
    CTtyUiHost host(console, options.answers);
    CTtyDialogView view(console, host, options.answers);

    CAppPlatform platform;
    platform.pView = &view;
    platform.strExePath = FromUtf8(strProgramPath);
    platform.bForce = options.bForce;

    // The simulated display, or the machine's own interfaces: the FTDI bridge over libftdi1,
    // the FX3 over libusb, the COM port over termios and the monitors from the DRM connectors.
    std::optional<CSimDisplay> sim;
    bool bSimAttached = true;
    // On the simulated display the Linux FTDI backend runs as on hardware, with the simulated
    // FT2232H in place of libftdi1 and sysfs; its link runs on the simulation's clock.
    std::optional<CLibftdiD2xx> simD2xx;
    std::optional<CTracingD2xx> simTraced;
    std::optional<CLinuxPlatform> hardware;
    std::optional<CDeviceContext> device;
    // Declared after the host, so that it stops before the host goes.
    std::optional<CUdevDeviceMonitor> deviceMonitor;
    if (options.bSimulate) {
        sim.emplace(options.sim.display);
        simD2xx.emplace(sim->Chip(), sim->Clock());
        ID2xx* pD2xx = &*simD2xx;
        if (pTrace) {
            simTraced.emplace(*simD2xx, *pTrace);
            pD2xx = &*simTraced;
        }
        device.emplace(sim->Platform(host, EmbeddedResources(), *pD2xx), kStatusLogFileName);
        device->link.SetMode(options.linkMode);
        platform.pDevice = &*device;
        platform.findMonitor = [&sim] { return FindMonitor(sim->Monitors()); };
        // The display goes away once; the dialog hears of it as the system's device change.
        // UI thread only, as are the keys and the progress that unplug it.
        auto unplugOnce = [&sim, &bSimAttached] {
            if (!bSimAttached)
                return false;
            bSimAttached = false;
            sim->Unplug();
            return true;
        };
        // Device changes at moments the user picks: '!' one that leaves the display attached
        // (another device came or went), '-' the display's own unplug. During an update the
        // dialog tells them apart by asking whether the display is still listed.
        host.SetDeviceChangeKey(kKeySimulatedDeviceChange);
        host.SetDeviceKeys({kKeySimulatedUnplug}, [&view, unplugOnce](int) {
            if (unplugOnce())
                view.OnDeviceChange();
        });
        const int nUnplugAt = options.sim.nUnplugAtPercent;
        if (nUnplugAt >= 0) {
            // When the bar first stands at the percentage.
            view.SetProgressObserver(
                [&host, nUnplugAt, unplugOnce, bDone = false](int nPos) mutable {
                    if (bDone || nPos < nUnplugAt)
                        return;
                    bDone = true;
                    if (unplugOnce())
                        host.PostDeviceChange();
                });
        }
    } else {
        LinuxPlatformOptions linuxOptions;
        linuxOptions.pD2xxTrace = pTrace;
        if (options.wFx3VendorId) {
            linuxOptions.wFx3VendorId = *options.wFx3VendorId;
            linuxOptions.wFx3ProductId = *options.wFx3ProductId;
        }
        hardware.emplace(linuxOptions);
        device.emplace(hardware->Platform(host, EmbeddedResources()), kStatusLogFileName);
        device->link.SetMode(options.linkMode);
        platform.pDevice = &*device;
        platform.findMonitor = [&hardware] { return FindMonitor(hardware->Monitors()); };
        // Plugging and unplugging the display reach the dialog as the system's device change,
        // once per change; other USB devices are none of its business. Where udev cannot be
        // read the dialog hears of none and works as before.
        const std::vector<UsbDeviceId> displayIds =
            DisplayUsbDeviceIds(linuxOptions.wFx3VendorId, linuxOptions.wFx3ProductId);
        // A display that is listed but whose devices refuse the user is found by no search;
        // the user is told that, and what gives access, rather than to check the cables.
        platform.explainNoDevices = [sysfsRoot = linuxOptions.sysfsRoot, displayIds] {
            return InaccessibleDisplayText(FindInaccessibleDeviceNodes(sysfsRoot, displayIds));
        };
        UdevDeviceMonitorOptions monitorOptions;
        monitorOptions.watchedDevices = displayIds;
        deviceMonitor.emplace([&host] { host.PostDeviceChange(); }, monitorOptions);
    }

    // A change during an update ends it only when the display's bridge has left the list: the
    // notifications name only the display's kinds of device, but another bridge of the same
    // kind (any FT2232H board) or a second display coming or going is no reason to leave the
    // display's flash half written.
    platform.displayPresence = [](const CTargetCameraBase& dev) { return dev.IsDisplayListed(); };

    if (options.bCheck) {
        const CFirmwareCheckResult check = RunFirmwareCheck(platform.pDevice, platform.findMonitor);
        size_t nStart = 0;
        while (nStart <= check.text.size()) {
            const size_t nEnd = std::min(check.text.find(L'\n', nStart), check.text.size());
            console.Line(std::wstring_view(check.text).substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
        if (pTrace && !traceFile.Good())
            err << strProgram << ": the trace in '" << options.strTracePath << "' is incomplete\n";
        const int nExit = TtyExitCode(check.outcome);
        WriteRunLog(options, RunLogRecordOfCheck(device->journal, check, nExit), started,
                    strProgram, err);
        return nExit;
    }

    const ETerminalInput input = !environment.bReadInput ? ETerminalInput::kNone
                                 : options.answers != ETtyAnswers::kKeys
                                     ? ETerminalInput::kSignalsOnly
                                 : environment.bInputIsTerminal ? ETerminalInput::kKeys
                                                                : ETerminalInput::kLines;
    CApplicationResult result;
    {
        CTerminalInput terminal(host, input);
        result = RunApplication(platform);
    }
    // The last line says how the run ended, for whoever reads the transcript afterwards.
    console.Line(std::wstring(L"Result: ") + OutcomeText(result.outcome));
    if (pTrace && !traceFile.Good())
        err << strProgram << ": the trace in '" << options.strTracePath << "' is incomplete\n";
    const int nExit = TtyExitCode(result.outcome);
    WriteRunLog(options, RunLogRecordOfUpdate(device->journal, result.outcome, nExit), started,
                strProgram, err);
    return nExit;
}
