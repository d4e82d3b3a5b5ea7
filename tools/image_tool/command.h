#pragma once

#include <string>
#include <vector>

// A subcommand of vqd-image-tool. Each lives in its own file and registers itself with a
// static CImageToolCommand, so the build can leave one out (the first-stage tool that makes
// the sample images cannot carry the embedded images yet).
//
// Exit codes: 0 success, 1 the image failed its check, 2 bad input or usage.
using ImageToolCommandFn = int (*)(const std::vector<std::string>& args);

inline constexpr int kExitOk = 0;
inline constexpr int kExitImageFailed = 1;
inline constexpr int kExitBadInput = 2;

struct CImageToolCommand {
    CImageToolCommand(const char* pszName, const char* pszUsage, ImageToolCommandFn fn);
};

struct ImageToolCommandEntry {
    const char* pszName;
    const char* pszUsage;
    ImageToolCommandFn fn;
};

std::vector<ImageToolCommandEntry>& ImageToolCommands();

// Prints "vqd-image-tool: <message>" on stderr and returns kExitBadInput.
int BadInput(const std::string& strMessage);
// Prints the usage line of one command on stderr and returns kExitBadInput.
int Usage(const char* pszUsage);
