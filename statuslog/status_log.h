#pragma once

#include <filesystem>
#include <string>

// The values of the one record that Status.log holds. Only the image decryption assigns
// them (result and detail); the first two stay empty and are written as bare labels.
extern std::string g_strUpdateStart;
extern std::string g_strFilePath;
extern std::string g_strUpdateResult;
extern std::string g_strErrorDetail;

// Where the updater keeps its record: this name without a directory, so the file lands in the
// current directory of the process, whatever the program's own directory is. The front-ends
// hand it down; tests and tools that must not touch the current directory hand down their own.
inline constexpr const char* kStatusLogFileName = "Status.log";

// Writes the record from the four values to the file at path, replacing whatever it held. A
// file that cannot be opened or written loses the record silently: the log must never change
// the outcome of the step that failed. On Linux a symbolic link or anything but a plain file at
// path is such a file (platform/log_file.h). An empty path keeps no record at all.
void WriteStatusLog(const std::filesystem::path& path);
