#include "platform/win32/win32_module.h"

CWin32Module CWin32Module::LoadQuietly(const wchar_t* pszPath, DWORD dwFlags)
{
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    CWin32Module module(LoadLibraryExW(pszPath, nullptr, dwFlags));
    // The caller asks the system why a load failed: putting the mode back must not hide it.
    const DWORD dwError = GetLastError();
    SetErrorMode(previousMode);
    SetLastError(dwError);
    return module;
}
