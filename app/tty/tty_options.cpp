/*
 * Turns the command-line words into CTtyOptions. It rejects unknown words, malformed values, --yes
 * together with --no, and simulation options without --simulate, each with a message for the
 * caller to print. TakeValue reads values in either the joined or the separate form, and
 * ParseNumber reads numbers in decimal or 0x hexadecimal. The file also supplies the version and
 * usage text and maps the dialog's final outcome to an exit status.
 */
#include "app/tty/tty_options.h"

#include "app/about_box.h"
#include "app/tty/tty_console.h"

#include <charconv>

namespace {

// "--name=value" or "--name value"; false when the option is not name. A missing value is an
// error for the caller to report.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& strName,
               std::optional<std::string>& value)
{
    // With args {"--fault", "x"} and i at 0, the value is "x" and i becomes 1, so the caller's
    // loop skips the consumed word.
    const std::string& arg = args[i];
    if (arg == strName) {
        if (i + 1 < args.size())
            value = args[++i];
        else
            value.reset();
        return true;
    }
    // The '=' check keeps "--fault" from matching "--faults". "--fault=" gives an empty value, not
    // a missing one.
    if (arg.size() > strName.size() && arg.compare(0, strName.size(), strName) == 0 &&
        arg[strName.size()] == '=') {
        value = arg.substr(strName.size() + 1);
        return true;
    }
    return false;
}

template <typename T> bool ParseNumber(const std::string& text, T& value)
{
    int nBase = 10;
    std::string_view digits(text);
    // "0x238" is read in base 16 as 568. A bare "0x" is too short for the prefix and fails as
    // decimal because the 'x' is left over.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        nBase = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty())
        return false;
    const auto [ptr, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, nBase);
    // The whole text must be consumed and must fit T: "12%" fails, and "0x10000" is out of range
    // for uint16_t. For an unsigned T a leading minus sign is rejected; "-5" into an int parses,
    // and the caller's range check then refuses it.
    return ec == std::errc() && ptr == digits.data() + digits.size();
}

// "dd.dd.dd", as the display reports its version.
bool IsVersionText(const std::string& text)
{
    // "01.05.00" passes; "1.5.0" fails on its length.
    if (text.size() != 8 || text[2] != '.' || text[5] != '.')
        return false;
    for (size_t k : {0, 1, 3, 4, 6, 7})
        if (text[k] < '0' || text[k] > '9')
            return false;
    return true;
}

} // namespace

bool ParseTtyArguments(const std::vector<std::string>& args, CTtyOptions& options,
                       std::string& strError)
{
    // Options are reset first, so nothing from an earlier parse survives.
    options = CTtyOptions{};
    bool bYes = false;
    bool bNo = false;
    bool bSimOption = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a later bad word is still reported as an error.
            options.bHelp = true;
        } else if (arg == "--version" || arg == "-V") {
            options.bVersion = true;
        } else if (arg == "--yes" || arg == "-y") {
            bYes = true;
        } else if (arg == "--no" || arg == "-n") {
            bNo = true;
        } else if (arg == "--simulate") {
            options.bSimulate = true;
        } else if (arg == "--no-monitor") {
            options.sim.bNoMonitor = true;
            bSimOption = true;
        } else if (TakeValue(args, i, "--display-version", value)) {
            // A value that is missing and a value that is malformed get the same message.
            if (!value || !IsVersionText(*value)) {
                strError = "--display-version takes a version as the display reports it, "
                           "for example 01.05.00";
                return false;
            }
            options.sim.displayVersion = *value;
            bSimOption = true;
        } else if (TakeValue(args, i, "--fx3-version", value)) {
            uint16_t nVersion = 0;
            if (!value || !ParseNumber(*value, nVersion)) {
                strError = "--fx3-version takes a number from 0 to 0xFFFF, for example 0x238";
                return false;
            }
            options.sim.fx3Version = nVersion;
            bSimOption = true;
        } else if (TakeValue(args, i, "--usb-speed", value)) {
            if (!value || (*value != "super" && *value != "high" && *value != "full")) {
                strError = "--usb-speed takes super, high or full";
                return false;
            }
            options.sim.usbSpeed = *value;
            bSimOption = true;
        } else if (TakeValue(args, i, "--unplug-at", value)) {
            int nPercent = -1;
            if (!value || !ParseNumber(*value, nPercent) || nPercent < 0 || nPercent > 100) {
                strError = "--unplug-at takes a percentage from 0 to 100";
                return false;
            }
            options.sim.nUnplugAtPercent = nPercent;
            bSimOption = true;
        } else if (TakeValue(args, i, "--fault", value)) {
            if (!value || value->empty()) {
                strError = "--fault takes the name of a fault";
                return false;
            }
            // Faults accumulate in the order given; every other option keeps the last value given.
            options.sim.faults.push_back(*value);
            bSimOption = true;
        } else {
            strError = "unknown argument: " + arg;
            return false;
        }
    }
    if (bYes && bNo) {
        strError = "--yes and --no exclude each other";
        return false;
    }
    // Checked after the loop, so --simulate may come before or after its options.
    if (bSimOption && !options.bSimulate) {
        strError = "the simulated display's options need --simulate";
        return false;
    }
    // With neither flag, the boxes are answered by keys.
    options.answers = bYes ? ETtyAnswers::kYes : bNo ? ETtyAnswers::kNo : ETtyAnswers::kKeys;
    return true;
}

std::string TtyVersionText()
{
    // The version constant in UTF-8 with a trailing newline.
    return ToUtf8(kAboutBoxVersion) + "\n";
}

std::string TtyUsage(const std::string& strProgram)
{
    return "Usage: " + strProgram +
           " [--yes | --no] [--simulate [SIMULATION OPTIONS]]\n"
           "Updates the firmware of the attached VQ Display.\n"
           "\n"
           "  --yes, -y            answer every box with OK or Yes (for scripts)\n"
           "  --no, -n             answer every box with Cancel or No (OK where it is the only "
           "button)\n"
           "  --simulate           run against the simulated VQ Display instead of hardware\n"
           "  --version, -V        print the version and exit\n"
           "  --help, -h           print this help and exit\n"
           "\n"
           "Without --yes or --no the boxes are answered by keys: o OK, c Cancel, y Yes, n No,\n"
           "Enter the default button. In the dialog: u Update, d next device, p next package,\n"
           "a about, q or Esc close (not while an update runs).\n"
           "\n"
           "Simulation options (with --simulate):\n"
           "  --display-version=V  the version the display reports, for example 01.05.00\n"
           "  --fx3-version=N      the FX3 firmware version word, for example 0x238\n"
           "  --usb-speed=S        the USB link: super (default), high or full\n"
           "  --no-monitor         the display is not attached as a monitor\n"
           "  --unplug-at=P        unplug the display when the progress reaches P percent\n"
           "  --fault=NAME         inject a fault of the simulated display\n"
           "\n"
           "Exit status:\n"
           "  0  the display was updated, or its firmware was already up to date\n"
           "  1  the update failed\n"
           "  2  the arguments were wrong\n"
           "  3  no display was found\n"
           "  4  no update was done: it was declined or refused, or the dialog was closed\n"
           "  5  the update was aborted because the display went away\n";
}

int TtyExitCode(EDialogOutcome outcome)
{
    switch (outcome) {
    case EDialogOutcome::kSucceeded:
    case EDialogOutcome::kUpToDate:
        return kExitUpdated;
    case EDialogOutcome::kFailed:
        return kExitFailed;
    case EDialogOutcome::kNoMonitor:
    case EDialogOutcome::kNoDevices:
        return kExitNotFound;
    case EDialogOutcome::kAborted:
    // An outcome that was still updating when the dialog ended counts as aborted.
    case EDialogOutcome::kUpdating:
        return kExitAborted;
    case EDialogOutcome::kStarting:
    case EDialogOutcome::kReady:
    case EDialogOutcome::kCancelled:
    case EDialogOutcome::kRefused:
        // These outcomes, and any value not listed, fall through to kExitRefused.
        break;
    }
    return kExitRefused;
}
