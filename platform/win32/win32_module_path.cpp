#include "platform/win32/win32_module_path.h"

#include <windows.h>

namespace {

// Paths of the extended form are at most this long.
constexpr DWORD kLongestPath = 32768;

} // namespace

bool Win32ExecutablePath(std::wstring& path)
{
    path.clear();
    for (DWORD nSize = MAX_PATH;; nSize *= 2) {
        std::wstring buffer(nSize, L'\0');
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), nSize);
        if (n == 0)
            return false;
        // A full buffer means the path was cut (and, on older systems, left unterminated).
        if (n < nSize && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(n);
            path = std::move(buffer);
            return true;
        }
        if (nSize >= kLongestPath)
            return false;
    }
}

std::wstring Win32FolderOf(const std::wstring& path)
{
    const size_t nCut = path.find_last_of(L"\\/");
    return nCut == std::wstring::npos ? std::wstring() : path.substr(0, nCut);
}
