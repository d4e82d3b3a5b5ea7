/*
 * Runs the program in a terminal. It parses the arguments and answers --help and --version without
 * building the dialog. Otherwise it wires the console, the UI host and the terminal dialog view
 * into the platform record, takes monitors from the machine's display interface, leaves the device
 * pointer null, and runs the application. The application's outcome becomes the exit status.
 */
#include "app/tty/tty_front_end.h"

#include "app/application.h"
#include "app/monitor_detection.h"
#include "app/tty/terminal_input.h"
#include "app/tty/tty_console.h"
#include "app/tty/tty_dialog_view.h"
#include "app/tty/tty_options.h"
#include "app/tty/tty_ui_host.h"
#include "platform/linux/drm_monitor_source.h"

#include <optional>

namespace {

std::string ProgramName(const std::string& strPath)
{
    // The name after the last '/': "/usr/bin/tool" gives "tool", and a path without a slash is
    // kept whole.
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

} // namespace

int RunTtyFrontEnd(const std::string& strProgramPath, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err)
{
    const std::string strProgram = ProgramName(strProgramPath);
    CTtyOptions options;
    std::string strError;
    if (!ParseTtyArguments(args, options, strError)) {
        err << strProgram << ": " << strError << "\n"
            << "Try '" << strProgram << " --help' for more information.\n";
        // Usage errors go to err and return before any console output is written.
        return kExitUsage;
    }
    if (options.bHelp) {
        out << TtyUsage(strProgram);
        // Help and version exit with the success status.
        return kExitUpdated;
    }
    if (options.bVersion) {
        out << TtyVersionText();
        return kExitUpdated;
    }

    CTtyConsole console(out, StdoutIsTerminal());
    CTtyUiHost host(console, options.answers);
    // The view registers with the host on construction, so the host is built first.
    CTtyDialogView view(console, host, options.answers);

    CAppPlatform platform;
    platform.pView = &view;
    platform.strExePath = FromUtf8(strProgramPath);

    // The machine's own interfaces: the monitors from DRM. The display's USB side (D2XX, the
    // camera and USB access libraries) has no implementation on this platform yet, so no
    // device can be opened and the dialog reports that no display was found.
    CDrmMonitorSource monitors;
    platform.findMonitor = [&monitors] { return FindMonitor(monitors); };
    platform.pDevice = nullptr;
    console.Line(L"Hardware access to the display's USB interfaces is not available in this "
                 L"build; use --simulate to run against the simulated display.");

    // The script modes read only signals. Interactive answers read single keys from a terminal and
    // whole lines from a pipe or file.
    const ETerminalInput input = options.answers != ETtyAnswers::kKeys
                                     ? ETerminalInput::kSignalsOnly
                                 : StdinIsTerminal() ? ETerminalInput::kKeys
                                                     : ETerminalInput::kLines;
    CApplicationResult result;
    {
        // The terminal input lives only while the application runs.
        CTerminalInput terminal(host, input);
        result = RunApplication(platform);
    }
    return TtyExitCode(result.outcome);
}
