/*
 * Turns the Windows command line into the program's switches. SplitArguments breaks the line at
 * white space. A quote mark toggles a mode in which spaces stay inside the argument, and the quote
 * marks themselves are dropped. SwitchesFromCommandLine lowercases each argument, strips a leading
 * "--" or "/" and sets the matching field. Arguments without such a prefix, and unknown names, are
 * skipped.
 */
#include "app/command_line.h"

#include <string>
#include <vector>

namespace {

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// The arguments as the program's start-up code splits them, without the escapes of
// backslashes that no switch of this program contains.
std::vector<std::wstring> SplitArguments(const wchar_t* psz)
{
    std::vector<std::wstring> args;
    if (psz == nullptr)
        return args;
    while (*psz != L'\0') {
        while (IsSpace(*psz))
            ++psz;
        if (*psz == L'\0')
            break;
        std::wstring arg;
        bool bQuoted = false;
        // Quotes toggle anywhere inside an argument: a"b c"d gives the single argument ab cd.
        for (; *psz != L'\0' && (bQuoted || !IsSpace(*psz)); ++psz) {
            if (*psz == L'"')
                bQuoted = !bQuoted;
            else
                arg += *psz;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

} // namespace

CWin32Switches SwitchesFromCommandLine(const wchar_t* pszCmdLine)
{
    CWin32Switches switches;
    const std::vector<std::wstring> args = SplitArguments(pszCmdLine);
    for (size_t i = 0; i < args.size(); ++i) {
        std::wstring name = Lower(args[i]);
        if (name.rfind(L"--", 0) == 0)
            name = name.substr(2);
        else if (name.rfind(L"/", 0) == 0)
            name = name.substr(1);
        else
            continue;
        if (name == L"fast-link")
            switches.linkMode = ELinkMode::kFast;
        else if (name == L"check")
            switches.bCheck = true;
        else if (name == L"quiet")
            switches.bQuiet = true;
        else if (name == L"force")
            switches.bForce = true;
        else if (name == L"log" && i + 1 < args.size() && !args[i + 1].empty())
            switches.strLogPath = args[++i];
    }
    return switches;
}

ELinkMode LinkModeFromCommandLine(const wchar_t* pszCmdLine)
{
    return SwitchesFromCommandLine(pszCmdLine).linkMode;
}
