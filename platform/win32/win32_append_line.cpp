/*
 * Appends the line with one WriteFile on a handle opened for appending only; false when the open,
 * the write or the close fails.
 */
#include "platform/win32/win32_append_line.h"

#include <windows.h>

bool Win32AppendWholeLine(const std::wstring& path, const std::string& line)
{
    // WriteFile takes a DWORD count, so longer lines are refused.
    if (line.size() > 0x7FFFFFFF)
        return false;
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as one.
    const HANDLE hFile = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD nWritten = 0;
    const BOOL bWritten =
        WriteFile(hFile, line.data(), static_cast<DWORD>(line.size()), &nWritten, nullptr);
    // The handle is closed even after a failed write, and a failed close fails the append too.
    const BOOL bClosed = CloseHandle(hFile);
    return bWritten && bClosed && nWritten == line.size();
}
