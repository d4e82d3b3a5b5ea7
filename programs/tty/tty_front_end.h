#pragma once

// vqd-display-fw-updater in a terminal: parses the command line, builds the platform bundle
// (the simulated display or the machine's own interfaces), runs the update dialog and turns
// its outcome into the exit status.

#include <ostream>
#include <string>
#include <vector>

// Where the front-end runs: whether out is a terminal (cursor tricks allowed) and whether keys
// come from one.
struct CTtyEnvironment {
    bool bOutputIsTerminal = false;
    bool bInputIsTerminal = false;
    bool bReadInput = true; // false: standard input is left alone (tests)
};

// args excludes the program path. Boxes, the dialog and the progress go to out; usage errors
// to err. Returns the exit status (tty_options.h).
int RunTtyFrontEnd(const std::string& strProgramPath, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err, const CTtyEnvironment& environment);
