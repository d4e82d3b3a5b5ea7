/*
 * Turns the terminal program's argument list into a CTtyOptions, and builds its help and version
 * text. ParseTtyArguments first splits each "--name=value" into two arguments. It then walks them,
 * offering each to the simulator's option parser before matching its own switches, and value
 * options step the index past their value through TakeValue. Only after the walk does it reject
 * conflicting combinations and fold --yes, --no and --check into one answer mode, so the order of
 * the switches never matters.
 */
#include "programs/tty/tty_options.h"

#include "app/about_box.h"
#include "core/parse_number.h"
#include "core/utf8.h"
#include "platform/linux/display_usb_ids.h"
#include "ui/tty/tty_console.h"

#include <cstdio>
#include <string_view>

namespace {

// "--name value"; false when the option is not name. A missing value leaves value empty for
// the caller to report.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& strName,
               std::optional<std::string>& value)
{
    // A non-matching name returns false without moving i, so the caller can try the next option
    // name on the same argument.
    if (args[i] != strName)
        return false;
    // The value is consumed by advancing i, so the caller's loop skips it. Anything next is taken
    // as the value, even another switch such as "--log". When the option is the last argument,
    // value is empty and i is unchanged.
    if (i + 1 < args.size())
        value = args[++i];
    else
        value.reset();
    return true;
}

// "VID:PID", each a hexadecimal word.
bool ParseUsbId(const std::string& text, uint16_t& wVendorId, uint16_t& wProductId)
{
    // Splits at the first colon, so "04b4:00f1" gives vid "04b4" and pid "00f1". Any further colon
    // stays in the product part and is left to ParseNumber.
    const size_t nColon = text.find(':');
    if (nColon == std::string::npos)
        return false;
    const std::string_view vid = std::string_view(text).substr(0, nColon);
    const std::string_view pid = std::string_view(text).substr(nColon + 1);
    // At most four digits each, as the ids are written.
    return vid.size() <= 4 && pid.size() <= 4 && ParseNumber(vid, wVendorId, ENumberSyntax::kHex) &&
           ParseNumber(pid, wProductId, ENumberSyntax::kHex);
}

// The FX3's ids the program looks for unless told otherwise, as --fx3-usb-id takes them.
std::string DefaultFx3UsbIdText()
{
    // Sixteen bytes hold the nine characters of "xxxx:xxxx" and the terminator. unsigned{} widens
    // each 16-bit id so it matches %04x, giving the same lowercase four-digit form that ParseUsbId
    // accepts.
    char szText[16] = {};
    std::snprintf(szText, sizeof(szText), "%04x:%04x", unsigned{kDefaultFx3VendorId},
                  unsigned{kDefaultFx3ProductId});
    return szText;
}

} // namespace

// Starting from defaults means nothing from an earlier call survives, whether this one succeeds or
// fails.
bool ParseTtyArguments(const std::vector<std::string>& rawArgs, CTtyOptions& options,
                       std::string& strError)
{
    options = CTtyOptions{};
    // "--name=value" is taken as "--name value", the form the simulator's options use.
    std::vector<std::string> args;
    // Only arguments starting with "--" are split, and only at the first '='. So "--trace=a=b"
    // becomes "--trace" and "a=b", while "-y=1" stays whole and is reported as unknown. "--yes=1"
    // becomes "--yes" and "1", and the "1" is then an unknown argument.
    for (const std::string& arg : rawArgs) {
        const size_t nEq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && nEq != std::string::npos) {
            args.push_back(arg.substr(0, nEq));
            args.push_back(arg.substr(nEq + 1));
        } else {
            args.push_back(arg);
        }
    }

    // --yes and --no stay local until the loop ends, because the answer mode also depends on
    // --check, which may come later.
    bool bYes = false;
    bool bNo = false;
    // Records that any simulation-only option was seen, so --simulate can be required wherever it
    // stands on the line.
    bool bSimOption = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The simulator's parser sees every argument first, so any name it claims never reaches
        // the switches below. A negative result stops parsing at once, and a positive one means
        // the argument was the simulator's.
        const int nApplied = ApplySimDisplayOption(args, i, options.sim.display, strError);
        if (nApplied < 0)
            return false;
        if (nApplied > 0) {
            bSimOption = true;
            continue;
        }
        std::optional<std::string> value;
        if (arg == "--help" || arg == "-h") {
            options.bHelp = true;
        } else if (arg == "--version" || arg == "-V") {
            options.bVersion = true;
        } else if (arg == "--yes" || arg == "-y") {
            bYes = true;
        } else if (arg == "--no" || arg == "-n") {
            bNo = true;
        } else if (arg == "--simulate") {
            options.bSimulate = true;
        } else if (arg == "--fast-link") {
            options.linkMode = ELinkMode::kFast;
        } else if (arg == "--check") {
            options.bCheck = true;
        } else if (arg == "--force") {
            options.bForce = true;
        } else if (TakeValue(args, i, "--unplug-at", value)) {
            unsigned nPercent = 0;
            if (!value || !ParseNumber(*value, nPercent, ENumberSyntax::kDecimalOrHex, 100u)) {
                strError = "--unplug-at takes a percentage from 0 to 100";
                return false;
            }
            options.sim.nUnplugAtPercent = static_cast<int>(nPercent);
            bSimOption = true;
        } else if (TakeValue(args, i, "--trace", value)) {
            // An empty path is refused because an empty strTracePath means no trace at all.
            if (!value || value->empty()) {
                strError = "--trace takes the path of the file to record the FTDI calls in";
                return false;
            }
            options.strTracePath = *value;
        } else if (TakeValue(args, i, "--log", value)) {
            if (!value || value->empty()) {
                strError = "--log takes the path of the file to append the run's record to";
                return false;
            }
            options.strLogPath = *value;
        } else if (TakeValue(args, i, "--fx3-usb-id", value)) {
            uint16_t wVendorId = 0, wProductId = 0;
            if (!value || !ParseUsbId(*value, wVendorId, wProductId)) {
                strError = "--fx3-usb-id takes VID:PID in hexadecimal, such as 04b4:00f1";
                return false;
            }
            options.wFx3VendorId = wVendorId;
            options.wFx3ProductId = wProductId;
        } else {
            strError = "unknown argument: " + arg;
            return false;
        }
    }
    // --check with --yes is allowed, because both lead to the Yes answer mode. --force with --no
    // is allowed as well.
    if (options.bCheck && options.bForce) {
        strError = "--check and --force exclude each other";
        return false;
    }
    if (options.bCheck && bNo) {
        strError = "--check and --no exclude each other";
        return false;
    }
    if (bYes && bNo) {
        strError = "--yes and --no exclude each other";
        return false;
    }
    // Because bSimOption is set both by the simulator's parser and by --unplug-at, either one
    // without --simulate fails here.
    if (bSimOption && !options.bSimulate) {
        strError = "the simulated display's options need --simulate";
        return false;
    }
    // A check asks nothing of the user: the one question it can meet (whether to go on with a
    // display whose version could not be read) is answered Yes, as --yes would.
    options.answers = bYes || options.bCheck ? ETtyAnswers::kYes
                      : bNo                  ? ETtyAnswers::kNo
                                             : ETtyAnswers::kKeys;
    return true;
}

std::string TtyVersionText()
{
    // The about box's version, converted to UTF-8, on a line of its own.
    return ToUtf8(kAboutBoxVersion) + "\n";
}

// strProgram appears exactly as given. The FX3 default is formatted from the same constants the
// program uses, so the help cannot drift from them.
std::string TtyUsage(const std::string& strProgram)
{
    return "Usage: " + strProgram +
           " [--yes | --no | --check] [--force] [--fast-link] [--trace FILE]\n"
           "       [--log FILE] [--simulate [SIMULATION OPTIONS]]\n"
           "Updates the firmware of the attached VQ Display.\n"
           "\n"
           "  --yes, -y            answer every box with OK or Yes (for scripts)\n"
           "  --no, -n             answer every box with Cancel or No (OK where it is the only "
           "button)\n"
           "  --simulate           run against the simulated VQ Display instead of hardware\n"
           "  --check              compare the display's flash with the packaged firmware,\n"
           "                       64 KiB block by block through the display's CRC-8, and\n"
           "                       write nothing; exits 0 when every block matches\n"
           "  --force              enable Update also when the display runs the package's\n"
           "                       version or a newer one\n"
           "  --fast-link          write the display's configuration through the fast link\n"
           "                       mode: the same I2C traffic, far fewer USB round trips\n"
           "  --trace FILE         record every call to the FTDI bridge in FILE, one line per\n"
           "                       call (write <hex>, read <n> <hex>, the others by role)\n"
           "  --log FILE           append one JSON line about the run to FILE (versions, link\n"
           "                       speed, each stage's result and time, outcome, exit status)\n"
           "  --fx3-usb-id VID:PID USB ids of the display's FX3 camera interface (hexadecimal;\n"
           "                       default " +
           DefaultFx3UsbIdText() + ")\n" +
           "  --version, -V        print the version and exit\n"
           "  --help, -h           print this help and exit\n"
           "\n"
           "Without --yes or --no the boxes are answered by keys: o OK, c Cancel, y Yes, n No,\n"
           "Enter the default button. In the dialog: u Update, d next device, p next package,\n"
           "a about, q or Esc close (not while an update runs). From a pipe or file the first\n"
           "character of each line is the key; at the end of the input an open box takes its\n"
           "default and the dialog closes (an update runs on to its result). Signals that would\n"
           "end the program close the dialog instead, and are refused while an update runs.\n"
           "In a terminal Ctrl-C and Ctrl-D ask the same; Ctrl-S, Ctrl-Q, Ctrl-Z and the other\n"
           "control keys stop, suspend or end nothing.\n"
           "\n"
           "Simulation options (with --simulate; --name=value works as well):\n" +
           std::string(kSimDisplayOptionsUsage) +
           // The bridge's faults stand under "or a fault of the display's bridge".
           BridgeFaultSyntax("      ") +
           "  --unplug-at PERCENT          unplug the display when the progress bar reaches\n"
           "                               PERCENT; the dialog sees a device change\n"
           "  The key ! (in the dialog and in any box) is a device change at that moment that\n"
           "  leaves the display attached: the device list is rebuilt, but a running update\n"
           "  goes on, since the display is still listed. The key - unplugs the display: the\n"
           "  list is rebuilt, and an update below 100 percent is aborted.\n"
           "\n"
           "Exit status:\n"
           "  0  the display was updated, or its firmware was already up to date\n"
           "  1  the update failed\n"
           "  2  the arguments were wrong\n"
           "  3  no display was found\n"
           "  4  no update was done: it was declined or refused, or the dialog was closed\n"
           "  5  the update was aborted because the display went away\n"
           "With --check: 0 the display holds the packaged firmware, 1 a block differs or the\n"
           "check could not be completed, 3 no display was found.\n";
}
