// vqd-image-tool: prepares and checks the display's firmware images for a release.
#include "tools/image_tool/command.h"

#include <cstdio>
#include <cstring>

// The function-local static is built on first use. Command objects in other files register during
// static initialization, whose order across files is unspecified, so a plain global vector might
// not yet exist when they register.
std::vector<ImageToolCommandEntry>& ImageToolCommands()
{
    static std::vector<ImageToolCommandEntry> commands;
    return commands;
}

CImageToolCommand::CImageToolCommand(const char* pszName, const char* pszUsage,
                                     ImageToolCommandFn fn)
{
    // The order of registration sets the order of the usage listing and of the name search in
    // main.
    ImageToolCommands().push_back({pszName, pszUsage, fn});
}

int BadInput(const std::string& strMessage)
{
    std::fprintf(stderr, "vqd-image-tool: %s\n", strMessage.c_str());
    return kExitBadInput;
}

int Usage(const char* pszUsage)
{
    std::fprintf(stderr, "usage: vqd-image-tool %s\n", pszUsage);
    return kExitBadInput;
}

static void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: vqd-image-tool COMMAND ARGS\n\ncommands:\n");
    for (const ImageToolCommandEntry& entry : ImageToolCommands())
        std::fprintf(out, "  %s\n", entry.pszUsage);
    std::fprintf(out, "\nexit codes: 0 success, 1 the image failed its check, 2 bad input\n");
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitBadInput;
    }
    // Only an explicit help request prints to stdout and exits 0; every other usage listing goes
    // to stderr with kExitBadInput.
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return kExitOk;
    }
    // The first entry whose name matches runs, with the arguments after the command name, e.g.
    // "pack a b" gives {"a", "b"}.
    for (const ImageToolCommandEntry& entry : ImageToolCommands()) {
        if (std::strcmp(entry.pszName, argv[1]) == 0)
            return entry.fn(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "vqd-image-tool: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return kExitBadInput;
}
