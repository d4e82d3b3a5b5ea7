#pragma once

#include "dispfw/mpsse_link.h"

#include <string>

// The Windows program's command line. The program takes no arguments but its switches, each
// also spelled with "/" for "--" and in any case, and ignores everything else on its command
// line as it always has:
//
//   --fast-link    writes the display's configuration through the fast link mode
//                  (dispfw/mpsse_link.h)
//   --check        compares the display's flash with the package and writes nothing
//   --log FILE     appends one JSON line about the run to FILE (app/run_log.h)
//   --quiet        no window and no box: updates when the package is newer and ends with the
//                  terminal program's exit code for the outcome (app/quiet_update.h)
//   --force        with --quiet: updates also when the package is not newer, or the display's
//                  version cannot be read
//
// Arguments are separated by white space; a quoted argument is one argument without its quotes.
struct CWin32Switches {
    ELinkMode linkMode = ELinkMode::kExact;
    bool bCheck = false;
    bool bQuiet = false;
    bool bForce = false;
    std::wstring strLogPath; // empty: no log
};

CWin32Switches SwitchesFromCommandLine(const wchar_t* pszCmdLine);
ELinkMode LinkModeFromCommandLine(const wchar_t* pszCmdLine);
