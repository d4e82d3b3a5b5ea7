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
//
// Arguments are separated by white space; a quoted argument is one argument without its quotes.
struct CWin32Switches {
    ELinkMode linkMode = ELinkMode::kExact;
    bool bCheck = false;
    std::wstring strLogPath; // empty: no log
};

CWin32Switches SwitchesFromCommandLine(const wchar_t* pszCmdLine);
ELinkMode LinkModeFromCommandLine(const wchar_t* pszCmdLine);
