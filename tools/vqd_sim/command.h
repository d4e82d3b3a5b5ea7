#pragma once

#include <string>
#include <vector>

// A subcommand of vqd-sim. Each lives in its own file and registers itself with a static
// CSimCommand object, so adding one touches no other file.
using SimCommandFn = int (*)(const std::vector<std::string>& args);

struct CSimCommand {
    // pszUsage stands in the list of every command; `vqd-sim NAME --help` prints pszHelp, or
    // without one "usage: vqd-sim " and pszUsage.
    CSimCommand(const char* pszName, const char* pszUsage, SimCommandFn fn,
                const char* pszHelp = nullptr);
};

struct SimCommandEntry {
    const char* pszName;
    const char* pszUsage;
    SimCommandFn fn;
    const char* pszHelp;
};

std::vector<SimCommandEntry>& SimCommands();
