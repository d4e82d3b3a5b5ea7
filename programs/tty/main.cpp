#include "platform/linux/terminal_input.h"
#include "programs/tty/tty_front_end.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Before anything opens a file: a descriptor left closed by the caller would otherwise be
    // reused, and the input read from whatever took it.
    OpenStandardDescriptors();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    IgnoreBrokenPipe();
    CTtyEnvironment environment;
    environment.bOutputIsTerminal = StdoutIsTerminal();
    environment.bInputIsTerminal = StdinIsTerminal();
    return RunTtyFrontEnd(argc > 0 ? argv[0] : "vqd-display-fw-updater", args, std::cout, std::cerr,
                          environment);
}
