/*
 * Parses one fault text for the simulated bridge, "name" or "name=value", into SimBridgeOptions,
 * and renders the fault table for help text. Faults that carry a count are looked up in one table
 * that points at a 64-bit or a 32-bit field. Flag faults set a bool, while input5-delay and the
 * two byte faults have their own cases. Each successful call sets the field or fields of exactly
 * one fault. A failed call leaves a message in error naming the fault and quoting the text.
 */
#include "sim/bridge_faults.h"

#include "core/parse_number.h"

// One fault per line, each ending in a newline. Continuation lines are already indented to the
// description column.
const char* const kBridgeFaultSyntax =
    "unplug=N          the N-th D2XX call (from 1) and all later ones find the device gone\n"
    "silent=N          from the N-th D2XX call on the chip sends no answer bytes\n"
    "nack=N            the flash engine does not acknowledge the N-th byte it receives\n"
    "handshake-fail=N  the first N handshake requests go unanswered\n"
    "erase-stuck=N     the N-th block erase never finishes\n"
    "page-stuck=N      the N-th page program never finishes\n"
    "page-not-ready=N  the engine never gets ready for the N-th page\n"
    "bad-checksum=N    the N-th checksum run gives a wrong value (block b runs 3b+1: blank\n"
    "                  check, 3b+2: before programming, 3b+3: verification)\n"
    "status-stuck      the flash's status register write never finishes\n"
    "no-erase          the flash ignores erase commands\n"
    "input4-high       status input 4 stays high\n"
    "input5-never      status input 5 never goes high after programming\n"
    "input5-delay=MS   status input 5 goes high MS milliseconds after flash access closes\n"
    "no-echo           the MPSSE answers invalid commands with nothing\n"
    "stale=HEX         bytes waiting in the receive queue before start-up\n"
    "pre-echo=HEX      bytes sent ahead of the echo of the first invalid command\n";

// Every line, continuation lines included, gets the indent in front. The table's final newline
// empties syntax, which ends the loop, and the npos branch covers a last line without one.
std::string BridgeFaultSyntax(std::string_view indent)
{
    std::string out;
    std::string_view syntax(kBridgeFaultSyntax);
    while (!syntax.empty()) {
        const size_t nEnd = syntax.find('\n');
        out += indent;
        out += syntax.substr(0, nEnd);
        out += '\n';
        if (nEnd == std::string_view::npos)
            break;
        syntax.remove_prefix(nEnd + 1);
    }
    return out;
}

namespace {

// Zero is refused here. For the call-numbered faults unplug and silent, 0 is the value that means
// no fault.
bool ParseCount(const std::string& text, uint64_t& value)
{
    uint64_t n = 0;
    if (!ParseNumber(text, n) || n == 0)
        return false;
    value = n;
    return true;
}

// A count of 1 or more, up to nMax; too large a count is told apart from no count at all.
ENumberParse ParseCount(const std::string& text, uint64_t& value, uint64_t nMax)
{
    uint64_t n = 0;
    const ENumberParse result = ParseNumberChecked(text, n, ENumberSyntax::kDecimal, nMax);
    if (result != ENumberParse::kOk)
        return result;
    if (n == 0)
        return ENumberParse::kNotANumber;
    value = n;
    return ENumberParse::kOk;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    return !text.empty() && ParseHexBytes(text, bytes);
}

} // namespace

// The name is everything before the first '='. "nack=" therefore has a value that is empty, while
// "nack" has none, and both fail as a missing count.
bool ParseBridgeFault(const std::string& faultText, SimBridgeOptions& options, std::string& error)
{
    SimBridgeFaults& faults = options.faults;
    const size_t eq = faultText.find('=');
    const std::string name = faultText.substr(0, eq);
    const bool bHasValue = eq != std::string::npos;
    const std::string value = bHasValue ? faultText.substr(eq + 1) : std::string();

    struct CountFault {
        const char* pszName;
        uint64_t* pn64;
        uint32_t* pn32;
    };
    // Exactly one pointer per entry is set, and that pointer decides which field width is written.
    const CountFault counts[] = {
        {"unplug", &faults.nUnplugAtCall, nullptr},
        {"silent", &faults.nSilentFromCall, nullptr},
        {"nack", &faults.nNackByte, nullptr},
        {"handshake-fail", nullptr, &faults.nHandshakeFailures},
        {"erase-stuck", nullptr, &faults.nEraseStuck},
        {"page-stuck", nullptr, &faults.nPageStuck},
        {"page-not-ready", nullptr, &faults.nPageNotReady},
        {"bad-checksum", nullptr, &faults.nBadChecksum},
    };
    for (const CountFault& fault : counts) {
        if (name != fault.pszName)
            continue;
        // The limit follows the field width. For example, "erase-stuck=4294967296" is reported as
        // too large, with "at most 4294967295".
        const uint64_t nMax = fault.pn32 ? UINT32_MAX : UINT64_MAX;
        uint64_t n = 0;
        const ENumberParse parsed =
            bHasValue ? ParseCount(value, n, nMax) : ENumberParse::kNotANumber;
        if (parsed == ENumberParse::kTooLarge) {
            error = "fault '" + name + "': the number is too large (at most " +
                    std::to_string(nMax) + "): " + faultText;
            return false;
        }
        if (parsed != ENumberParse::kOk) {
            error = "fault '" + name + "' needs a count of 1 or more: " + faultText;
            return false;
        }
        if (fault.pn64)
            *fault.pn64 = n;
        else
            *fault.pn32 = static_cast<uint32_t>(n);
        return true;
    }

    struct FlagFault {
        const char* pszName;
        bool* pb;
    };
    const FlagFault flags[] = {
        {"status-stuck", &faults.bStatusWriteStuck},
        {"no-erase", &faults.bNoErase},
        {"input4-high", &faults.bInput4High},
        {"input5-never", &faults.bInput5Never},
        {"no-echo", &faults.bNoEcho},
    };
    for (const FlagFault& fault : flags) {
        if (name != fault.pszName)
            continue;
        // A flag given with '=' is refused even when nothing follows the '=', as in "no-erase=".
        if (bHasValue) {
            error = "fault '" + name + "' takes no value: " + faultText;
            return false;
        }
        *fault.pb = true;
        return true;
    }

    if (name == "input5-delay") {
        uint64_t ms = 0;
        // Only the literal "0" means no delay, because "00" goes through ParseCount and is refused
        // as zero. The upper limit of 3600000 ms is one hour, and the value is stored in
        // microseconds, so 250 becomes 250000.
        if (!bHasValue || !(value == "0" || ParseCount(value, ms)) || ms > 3600000) {
            error = "fault 'input5-delay' needs milliseconds (0 to 3600000): " + faultText;
            return false;
        }
        options.timing.nInput5DelayUs = static_cast<int64_t>(ms) * 1000;
        return true;
    }
    if (name == "stale" || name == "pre-echo") {
        std::vector<uint8_t>& bytes = name == "stale" ? faults.staleBytes : faults.preEchoBytes;
        // Hex bytes are written straight into the chosen field. An empty value is refused before
        // ParseHexBytes sees it.
        if (!bHasValue || !ParseHex(value, bytes)) {
            error = "fault '" + name + "' needs bytes in hex: " + faultText;
            return false;
        }
        return true;
    }
    // Any name not matched above ends here, including a known name written in another case.
    error = "unknown fault: " + faultText;
    return false;
}
