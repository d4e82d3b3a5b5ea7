/*
 * Asks the system for the computer's DNS host name twice, first for its length and then into a
 * buffer of that size, and returns it in UTF-8, or empty on any failure.
 */
#include "platform/win32/win32_host_name.h"

#include "core/utf8.h"

#include <windows.h>

#include <vector>

std::string Win32HostName()
{
    DWORD nChars = 0;
    // The first call only asks how long the name is.
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &nChars);
    // A length of 0 or above 4096 characters gives an empty name instead of a buffer of that size.
    if (nChars == 0 || nChars > 4096)
        return std::string();
    std::vector<wchar_t> name(nChars + 1, L'\0');
    DWORD nGot = nChars;
    // A count beyond the buffer's sized length is refused, so the view below never reaches past
    // the characters the buffer was sized for.
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &nGot) || nGot > nChars)
        return std::string();
    return ToUtf8(std::wstring_view(name.data(), nGot));
}
