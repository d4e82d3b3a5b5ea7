#pragma once

#include <string>

// The values of the one record that Status.log holds. Only the image decryption assigns
// them (result and detail); the first two stay empty and are written as bare labels.
extern std::string g_strUpdateStart;
extern std::string g_strFilePath;
extern std::string g_strUpdateResult;
extern std::string g_strErrorDetail;

// Writes "Status.log" in the current directory from the four values, replacing whatever the
// file held. A file that cannot be opened or written loses the record silently: the log must
// never change the outcome of the step that failed.
void WriteStatusLog();
