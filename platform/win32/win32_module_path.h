#pragma once

#include <string>

// Full path of the running program's executable (GetModuleFileNameW), however long. False when
// the system gives no path or only a cut one: a truncated path would name another file.
bool Win32ExecutablePath(std::wstring& path);

// The folder part of a full path (up to its last backslash or slash, without it); empty when
// the path has none.
std::wstring Win32FolderOf(const std::wstring& path);
