#pragma once

#include <string>

// Appends line to the file at path (made when it is not there) with one WriteFile on a handle
// opened with append access only: the system puts each write whole at the file's end, so
// programs that share a file leave whole lines. False when the file cannot be opened or the line
// was not written whole.
bool Win32AppendWholeLine(const std::wstring& path, const std::string& line);
