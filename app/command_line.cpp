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

ELinkMode LinkModeFromCommandLine(const wchar_t* pszCmdLine)
{
    for (const std::wstring& arg : SplitArguments(pszCmdLine)) {
        const std::wstring lower = Lower(arg);
        if (lower == L"--fast-link" || lower == L"/fast-link")
            return ELinkMode::kFast;
    }
    return ELinkMode::kExact;
}
