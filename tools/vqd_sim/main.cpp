// vqd-sim: drives the simulated VQ Display from the command line, so that a support engineer
// can run each stage of an update, record its wire traffic and inject faults.
#include "tools/vqd_sim/command.h"

#include <cstdio>
#include <cstring>

std::vector<SimCommandEntry>& SimCommands()
{
    static std::vector<SimCommandEntry> commands;
    return commands;
}

CSimCommand::CSimCommand(const char* pszName, const char* pszUsage, SimCommandFn fn,
                         const char* pszHelp)
{
    SimCommands().push_back({pszName, pszUsage, fn, pszHelp});
}

static void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: vqd-sim COMMAND [OPTIONS]\n\ncommands:\n");
    for (const SimCommandEntry& entry : SimCommands())
        std::fprintf(out, "  %s\n", entry.pszUsage);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    for (const SimCommandEntry& entry : SimCommands()) {
        if (std::strcmp(entry.pszName, argv[1]) != 0)
            continue;
        // Asked for anywhere among its arguments, a command's help is all it does.
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0)
                continue;
            if (entry.pszHelp != nullptr)
                std::fputs(entry.pszHelp, stdout);
            else
                std::printf("usage: vqd-sim %s\n", entry.pszUsage);
            return 0;
        }
        return entry.fn(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "vqd-sim: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
