#include "platform/win32/ui/win32_module_path.h"

#include <windows.h>

std::wstring Win32ExecutablePath()
{
    // The path is cut to the buffer without an error on older systems, so the buffer grows
    // until the path and its terminator fit with room to spare.
    for (DWORD nSize = MAX_PATH; nSize <= 32768 * 2; nSize *= 2) {
        std::wstring path(nSize, L'\0');
        const DWORD nLength = GetModuleFileNameW(nullptr, path.data(), nSize);
        if (nLength == 0)
            return {};
        if (nLength < nSize - 1) {
            path.resize(nLength);
            return path;
        }
    }
    return {};
}
