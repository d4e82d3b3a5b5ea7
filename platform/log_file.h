#pragma once

#include <cstdio>
#include <filesystem>

// Opens the file at path for writing from its start ("wb"), creating it or emptying it; null
// when it cannot be opened. The program writes its record into the current directory, which may
// be a folder that others can write to: where the system lets the opener refuse it (Linux), a
// symbolic link in the file's place is not followed, so that a planted link cannot make the
// program overwrite or create the file it points at, and anything but a plain file (a FIFO
// that would hold the writer until someone reads it, a device) is left alone.
std::FILE* OpenLogFileForWriting(const std::filesystem::path& path);
