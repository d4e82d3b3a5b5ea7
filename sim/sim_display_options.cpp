/*
 * Turns the simulator's command-line options and --fault texts into a SimDisplayOptions, then
 * hands those options to the simulated FX3, serial responder and version protocol.
 * ApplySimDisplayOption reads one option at a time. For --fault it calls ParseSimFault, which
 * matches the name against a table of display faults, checks it against the command's scope, and
 * passes any name not in the table to ParseBridgeFault. Parsing only fills the options; nothing
 * reaches a simulated part until ApplySimFx3Faults, ApplySimSerialFaults or
 * ApplySimVersionProtocol is called with them. The number parsers keep kTooLarge apart from
 * kNotANumber so that error messages can tell a value out of range from one that is malformed.
 */
#include "sim/sim_display_options.h"

#include "core/parse_number.h"

#include <chrono>
#include <string_view>
#include <utility>

// The text ends by leading into the bridge's faults, which it does not list itself.
const char* const kSimDisplayOptionsUsage =
    "  --display-version TEXT|none  version text the display answers (default 01.02.00;\n"
    "                               none: it never answers)\n"
    "  --fx3-version HEX            FX3 firmware version word (default 0237)\n"
    "  --speed super|high|full      USB link of the FX3 (default super)\n"
    "  --slow-flash                 the display's flash takes the longest its datasheet\n"
    "                               allows: 2 s per erase, 3 ms per page, 15 ms per\n"
    "                               status write\n"
    "  --instant-flash              erases, page programs, checksums and status writes\n"
    "                               take no time: every poll is met at its first read\n"
    "  --fault FAULT                inject a fault; repeatable. FAULT is one of:\n"
    "      serial=refuse|corrupt|silence|late|garbage|partial   the version query fails so\n"
    "                               (partial: the reply stops after its header)\n"
    "      serial-parity=K          the K-th byte of every reply has a parity error\n"
    "      serial-latency=MS        every reply starts MS milliseconds after its query\n"
    "      serial-pause=K:MS        the line pauses MS milliseconds after the K-th byte of\n"
    "                               every reply; repeatable\n"
    "      fx3-transfer=K[:CODE]    the K-th FX3 flash transfer fails with CODE (default 31,\n"
    "                               a stall; none: the library leaves no code)\n"
    "      fx3-stuck=K              the K-th FX3 flash transfer never completes: the library\n"
    "                               gives up after 5 s with code 121\n"
    "      fx3-short=K              the K-th FX3 flash transfer moves half its bytes and\n"
    "                               reports success\n"
    "      descriptor               the FX3's configuration descriptor cannot be read\n"
    "      descriptor-bytes=HEX     the FX3 returns these bytes as its configuration descriptor\n"
    "      no-usb-handle            the camera interface has no USB device handle\n"
    "      camera-version           the camera library's version call fails\n"
    "      no-monitor               the display is not attached as a monitor\n"
    "      second-display           a second VQ Display is attached\n"
    "      other-ftdi               another FTDI device is attached\n"
    "      or a fault of the display's bridge:\n";

namespace {

// A count of 1 or more; too large a count is told apart from no count at all.
ENumberParse ParseCount(std::string_view value, uint32_t& n)
{
    uint32_t v = 0;
    const ENumberParse result = ParseNumberChecked(value, v);
    if (result != ENumberParse::kOk)
        return result;
    // Zero is reported as kNotANumber rather than a range error, so "fx3-stuck=0" gets the fault's
    // syntax message. On any failure n is left as it was.
    if (v == 0)
        return ENumberParse::kNotANumber;
    n = v;
    return ENumberParse::kOk;
}

// "K[:CODE]": the K-th transfer from 1, the code in decimal or 0x-hexadecimal, or none.
ENumberParse ParseFx3TransferFault(const std::string& value, SimDisplayOptions& options)
{
    // With no colon, substr(0, npos) takes the whole text, so "3" means K=3 with the default stall
    // code.
    const size_t colon = value.find(':');
    uint32_t nTransfer = 0;
    if (const ENumberParse result = ParseCount(std::string_view(value).substr(0, colon), nTransfer);
        result != ENumberParse::kOk)
        return result;
    // Example: "3:0x48F" gives K=3 and code 1167, "3:none" gives code 0, and "3" keeps
    // kErrorStall.
    uint32_t dwError = CSimFx3::kErrorStall;
    if (colon != std::string::npos) {
        const std::string code = value.substr(colon + 1);
        if (code == "none")
            dwError = 0;
        else if (const ENumberParse result =
                     ParseNumberChecked(code, dwError, ENumberSyntax::kDecimalOrHex);
                 result != ENumberParse::kOk)
            return result;
    }
    // Both fields are written only after every part has parsed, so a rejected text leaves earlier
    // options unchanged.
    options.nFailFx3Transfer = nTransfer;
    options.dwFx3Error = dwError;
    return ENumberParse::kOk;
}

// Matches the value after "serial=" exactly. An unknown or empty name returns false and leaves
// serialFault unchanged.
bool ParseSerialFault(const std::string& name, SimDisplayOptions& options)
{
    static const struct {
        const char* name;
        ESimSerialFault fault;
    } kSerialFaults[] = {
        {"refuse", ESimSerialFault::Refuse},   {"corrupt", ESimSerialFault::CorruptChecksum},
        {"silence", ESimSerialFault::Silence}, {"late", ESimSerialFault::LateReply},
        {"garbage", ESimSerialFault::Garbage}, {"partial", ESimSerialFault::Partial}};
    for (const auto& entry : kSerialFaults) {
        if (name == entry.name) {
            options.serialFault = entry.fault;
            return true;
        }
    }
    return false;
}

// Milliseconds of a reply's timing, up to a minute: beyond that every limit of the query has
// long passed.
constexpr uint32_t kMaxSerialDelayMs = 60000;

// ParseNumberChecked is given kMaxSerialDelayMs as its upper bound, so larger values are rejected.
// An accepted value is widened to int64 before it is scaled: 250 ms becomes 250000 µs. nUs is
// untouched on failure.
ENumberParse ParseSerialDelayMs(std::string_view value, int64_t& nUs)
{
    uint32_t nMs = 0;
    const ENumberParse result =
        ParseNumberChecked(value, nMs, ENumberSyntax::kDecimal, kMaxSerialDelayMs);
    if (result == ENumberParse::kOk)
        nUs = int64_t{nMs} * 1000;
    return result;
}

// "K:MS": after the K-th byte (from 1) the line pauses for MS milliseconds.
ENumberParse ParseSerialPause(const std::string& value, SimDisplayOptions& options)
{
    // A value without a colon, such as "3", is malformed here because K and MS are both required.
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
        return ENumberParse::kNotANumber;
    uint32_t nAfter = 0;
    int64_t nUs = 0;
    if (const ENumberParse result = ParseCount(std::string_view(value).substr(0, colon), nAfter);
        result != ENumberParse::kOk)
        return result;
    if (const ENumberParse result =
            ParseSerialDelayMs(std::string_view(value).substr(colon + 1), nUs);
        result != ENumberParse::kOk)
        return result;
    // Each serial-pause fault appends an entry, so repeated faults accumulate in the order they
    // were given, without sorting or merging duplicates.
    options.serialPauses.push_back(SimReplyPause{nAfter, std::chrono::microseconds(nUs)});
    return ENumberParse::kOk;
}

// Bytes as pairs of hexadecimal digits, at least one byte.
bool ParseHexBytes(const std::string& value, std::vector<uint8_t>& bytes)
{
    // An odd length such as "0A1" is rejected before any digit is read. "0a1b" gives {0x0A, 0x1B}.
    // Bytes are collected locally, so the output is replaced only when every pair parses.
    if (value.empty() || value.size() % 2 != 0)
        return false;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < value.size(); i += 2) {
        uint8_t b = 0;
        if (!ParseNumber(std::string_view(value).substr(i, 2), b, ENumberSyntax::kHex))
            return false;
        out.push_back(b);
    }
    bytes = std::move(out);
    return true;
}

} // namespace

// Splits at the first '=': "serial-pause=3:20" gives name "serial-pause" and value "3:20".
// bHasValue tells "descriptor" apart from "descriptor=", which has an empty value.
bool ParseSimFault(const std::string& faultText, unsigned uScope, SimDisplayOptions& options,
                   std::string& error)
{
    const size_t eq = faultText.find('=');
    const std::string name = faultText.substr(0, eq);
    const bool bHasValue = eq != std::string::npos;
    const std::string value = bHasValue ? faultText.substr(eq + 1) : std::string();

    // The faults of the display beyond its bridge, with the runs they hit.
    enum class EKind { kFlag, kSerial, kFx3Transfer, kValue };
    struct CFault {
        const char* pszName;
        unsigned uScope;
        EKind kind;
        void (*apply)(SimDisplayOptions&);
        // For a kValue fault: applies the value, or says why it is not one the fault takes.
        ENumberParse (*applyValue)(const std::string&, SimDisplayOptions&) = nullptr;
        const char* pszValueSyntax = nullptr;
    };
    // Each entry names one fault, the scope bits of the runs it breaks, and how its value is read.
    // Names are compared exactly, and the first match decides the outcome.
    static const CFault kFaults[] = {
        {"serial", kSimFaultsOfDiscovery, EKind::kSerial, nullptr},
        {"fx3-transfer", kSimFaultsOfFx3Writer, EKind::kFx3Transfer, nullptr},
        {"descriptor", kSimFaultsOfFx3Writer, EKind::kFlag,
         [](SimDisplayOptions& o) { o.bFx3DescriptorFails = true; }},
        {"no-usb-handle", kSimFaultsOfFx3Writer, EKind::kFlag,
         [](SimDisplayOptions& o) { o.bNoUsbHandle = true; }},
        {"camera-version", kSimFaultsOfDiscovery, EKind::kFlag,
         [](SimDisplayOptions& o) { o.bCameraVersionFails = true; }},
        {"no-monitor", kSimFaultsOfDiscovery, EKind::kFlag,
         [](SimDisplayOptions& o) { o.bNoMonitor = true; }},
        {"second-display", kSimFaultsOfDiscovery, EKind::kFlag,
         [](SimDisplayOptions& o) { o.nDisplays = 2; }},
        {"other-ftdi", kSimFaultsOfDiscovery, EKind::kFlag,
         [](SimDisplayOptions& o) { ++o.nOtherFtdi; }},
        {"fx3-stuck", kSimFaultsOfFx3Writer, EKind::kValue, nullptr,
         [](const std::string& v, SimDisplayOptions& o) {
             return ParseCount(v, o.nStuckFx3Transfer);
         },
         "a transfer number K from 1"},
        {"fx3-short", kSimFaultsOfFx3Writer, EKind::kValue, nullptr,
         [](const std::string& v, SimDisplayOptions& o) {
             return ParseCount(v, o.nShortFx3Transfer);
         },
         "a transfer number K from 1"},
        {"descriptor-bytes", kSimFaultsOfFx3Writer, EKind::kValue, nullptr,
         [](const std::string& v, SimDisplayOptions& o) {
             std::vector<uint8_t> bytes;
             if (!ParseHexBytes(v, bytes))
                 return ENumberParse::kNotANumber;
             o.fx3Descriptor = std::move(bytes);
             return ENumberParse::kOk;
         },
         "bytes in hex"},
        {"serial-parity", kSimFaultsOfDiscovery, EKind::kValue, nullptr,
         [](const std::string& v, SimDisplayOptions& o) {
             return ParseCount(v, o.nSerialParityByte);
         },
         "a byte number K from 1"},
        {"serial-latency", kSimFaultsOfDiscovery, EKind::kValue, nullptr,
         [](const std::string& v, SimDisplayOptions& o) {
             int64_t nUs = 0;
             const ENumberParse result = ParseSerialDelayMs(v, nUs);
             if (result == ENumberParse::kOk)
                 o.nSerialLatencyUs = nUs;
             return result;
         },
         "milliseconds from 0 to 60000"},
        {"serial-pause", kSimFaultsOfDiscovery, EKind::kValue, nullptr, ParseSerialPause,
         "K:MS, a byte number K from 1 and milliseconds from 0 to 60000"},
    };
    for (const CFault& fault : kFaults) {
        if (name != fault.pszName)
            continue;
        // Scope is checked before the value is read, so an out-of-scope fault is reported as not
        // applying even when its value is also wrong.
        if ((fault.uScope & uScope) == 0) {
            error = "fault '" + name + "' does not apply to this command: " + faultText;
            return false;
        }
        switch (fault.kind) {
        case EKind::kFlag:
            if (bHasValue) {
                error = "fault '" + name + "' takes no value: " + faultText;
                return false;
            }
            fault.apply(options);
            return true;
        // bHasValue is not checked here. A bare "serial" reaches ParseSerialFault with an empty
        // value and is reported as an unknown serial fault ''.
        case EKind::kSerial:
            if (!ParseSerialFault(value, options)) {
                error = "unknown serial fault '" + value + "'";
                return false;
            }
            return true;
        case EKind::kFx3Transfer:
            switch (ParseFx3TransferFault(value, options)) {
            case ENumberParse::kOk:
                return true;
            case ENumberParse::kTooLarge:
                error = "fault 'fx3-transfer': a number is too large (it takes K[:CODE] with K "
                        "from 1 and CODE a 32-bit code): " +
                        faultText;
                return false;
            case ENumberParse::kNotANumber:
                break;
            }
            error = "fx3-transfer takes K[:CODE] with K from 1";
            return false;
        case EKind::kValue:
            // A kValue fault given without '=' is treated as malformed, so applyValue never runs
            // on a missing value.
            switch (bHasValue ? fault.applyValue(value, options) : ENumberParse::kNotANumber) {
            case ENumberParse::kOk:
                return true;
            case ENumberParse::kTooLarge:
                error = "fault '" + name + "': a number is too large (it takes " +
                        fault.pszValueSyntax + "): " + faultText;
                return false;
            case ENumberParse::kNotANumber:
                break;
            }
            error = "fault '" + name + "' takes " + fault.pszValueSyntax + ": " + faultText;
            return false;
        }
    }
    // Whatever else it is, it is the bridge's to understand.
    SimBridgeOptions bridge = options.bridge;
    if (!ParseBridgeFault(faultText, bridge, error))
        return false;
    if ((uScope & kSimFaultsOfDisplayWriter) == 0) {
        error = "fault '" + name + "' does not apply to this command: " + faultText;
        return false;
    }
    options.bridge = std::move(bridge);
    return true;
}

// Options that take no value, looked up by exact name. The timing they set lives in bridge.timing,
// so when both flags are given, the later one is applied last.
bool ApplySimDisplayFlag(const std::string& name, SimDisplayOptions& options)
{
    static const struct {
        const char* pszName;
        void (*apply)(SimDisplayOptions&);
    } kFlags[] = {
        {"--slow-flash", [](SimDisplayOptions& o) { o.bridge.timing.UseSlowFlash(); }},
        {"--instant-flash", [](SimDisplayOptions& o) { o.bridge.timing.UseInstantFlash(); }},
    };
    for (const auto& flag : kFlags) {
        if (name == flag.pszName) {
            flag.apply(options);
            return true;
        }
    }
    return false;
}

// On return, i is left at the last argument used; the caller moves past it.
int ApplySimDisplayOption(const std::vector<std::string>& args, size_t& i,
                          SimDisplayOptions& options, std::string& error)
{
    const std::string& name = args[i];
    // Flags are tried first and use only args[i], so i is not advanced.
    if (ApplySimDisplayFlag(name, options))
        return 1;
    const bool bTakesValue = name == "--display-version" || name == "--fx3-version" ||
                             name == "--speed" || name == "--fault";
    if (!bTakesValue)
        return 0;
    // The error is raised without advancing i, because there is no value to use.
    if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return -1;
    }
    // i is moved past the value here, so it stays past the value even when the value is rejected
    // below.
    const std::string& value = args[++i];
    // Only the length is checked: 8 or 9 characters, as in "01.02.00". "none" clears the text, so
    // the display never answers.
    if (name == "--display-version") {
        if (value == "none")
            options.versionText.reset();
        else if (value.size() < 8 || value.size() > 9) {
            error = "--display-version takes a text such as 01.04.00, or none";
            return -1;
        } else
            options.versionText = value;
        return 1;
    }
    if (name == "--fx3-version") {
        // The value is read as hexadecimal; on failure, what wFX3FwVersion holds is whatever
        // ParseNumber leaves there.
        if (!ParseNumber(value, options.wFX3FwVersion, ENumberSyntax::kHexPrefixed)) {
            error = "--fx3-version takes a hexadecimal word such as 0238";
            return -1;
        }
        return 1;
    }
    if (name == "--speed") {
        if (!ParseFx3LinkSpeed(value, options.speed)) {
            error = "--speed takes super, high or full";
            return -1;
        }
        return 1;
    }
    // --fault is parsed with kSimFaultsOfUpdate (7), which covers all three scope bits, so no
    // fault is refused for scope on this path.
    return ParseSimFault(value, kSimFaultsOfUpdate, options, error) ? 1 : -1;
}

void ApplySimFx3Faults(const SimDisplayOptions& options, CSimFx3& fx3)
{
    // These two flags are set even when false, so the FX3's version call and descriptor read are
    // set to succeed unless a fault is given.
    fx3.SetVersionCallFails(options.bCameraVersionFails);
    fx3.SetDescriptorReadFails(options.bFx3DescriptorFails);
    if (options.bNoUsbHandle)
        fx3.SetUsbDeviceHandle(kUsbDeviceHandleNone);
    // A failing transfer is set only when one was named. nStuckFx3Transfer and nShortFx3Transfer
    // below are passed even when 0, which the options define as no fault.
    if (options.nFailFx3Transfer != 0)
        fx3.FailTransfer(options.nFailFx3Transfer, options.dwFx3Error);
    fx3.StickTransfer(options.nStuckFx3Transfer);
    fx3.ShortenTransfer(options.nShortFx3Transfer);
    // The configuration descriptor is replaced only when descriptor-bytes gave bytes; otherwise
    // the FX3 keeps its own.
    if (options.fx3Descriptor)
        fx3.SetConfigurationDescriptor(*options.fx3Descriptor);
}

void ApplySimSerialFaults(const SimDisplayOptions& options, CSimSerialResponder& serial)
{
    // With no version text, the responder is set to Silence. An explicit serial fault is set
    // afterwards, so when both apply, that fault is the last one given.
    if (options.versionText)
        serial.SetVersionText(*options.versionText);
    else
        serial.SetFault(ESimSerialFault::Silence);
    if (options.serialFault != ESimSerialFault::None)
        serial.SetFault(options.serialFault);
    // The parity byte and the pauses are passed as they stand, so 0 and an empty list reach the
    // responder too. Latency is set only when it was given.
    serial.SetParityErrorByte(options.nSerialParityByte);
    if (options.nSerialLatencyUs)
        serial.SetReplyLatency(std::chrono::microseconds(*options.nSerialLatencyUs));
    serial.SetReplyPauses(options.serialPauses);
}

void ApplySimVersionProtocol(const SimDisplayOptions& options, CSimVersionProtocol& protocol)
{
    // Same text and reply-fault steps as for the serial responder, with each fault set for
    // kAlways. The timing and parity options are not applied here.
    if (options.versionText)
        protocol.SetVersionText(*options.versionText);
    else
        protocol.SetFault(ESimSerialFault::Silence, CSimVersionProtocol::kAlways);
    if (options.serialFault != ESimSerialFault::None)
        protocol.SetFault(options.serialFault, CSimVersionProtocol::kAlways);
}
