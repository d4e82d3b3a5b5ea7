#pragma once

// vqd-display-fw-updater in a terminal: parses the command line, builds the platform bundle
// (the simulated display or the machine's own interfaces), runs the update dialog and turns
// its outcome into the exit status.

#include <ostream>
#include <string>
#include <vector>

// args excludes the program path. Boxes, the dialog and the progress go to out; usage errors
// to err. Returns the exit status (tty_options.h).
int RunTtyFrontEnd(const std::string& strProgramPath, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err);
