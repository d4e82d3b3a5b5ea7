#pragma once

#include <string>

// Appends line to the file at path (made with mode 0644 when it is not there) with one write on
// a descriptor opened for appending: the kernel puts each write whole at the file's end, so
// programs that share a file leave whole lines. False when the file cannot be opened or the
// line was not written whole.
bool AppendWholeLine(const std::string& path, const std::string& line);
