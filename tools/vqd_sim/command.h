#pragma once

#include <string>
#include <vector>

// A subcommand of vqd-sim. Each lives in its own file and registers itself with a static
// CSimCommand object, so adding one touches no other file.
using SimCommandFn = int (*)(const std::vector<std::string>& args);

struct CSimCommand {
    CSimCommand(const char* pszName, const char* pszUsage, SimCommandFn fn);
};

struct SimCommandEntry {
    const char* pszName;
    const char* pszUsage;
    SimCommandFn fn;
};

std::vector<SimCommandEntry>& SimCommands();
