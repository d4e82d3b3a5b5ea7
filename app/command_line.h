#pragma once

#include "dispfw/mpsse_link.h"

// The Windows program's command line. The program takes no arguments but one switch, and
// ignores everything else on its command line as it always has:
//
//   --fast-link (or /fast-link, in any case)   writes the display's configuration through the
//                                              fast link mode (dispfw/mpsse_link.h)
//
// Arguments are separated by white space; a quoted argument is one argument without its quotes.
ELinkMode LinkModeFromCommandLine(const wchar_t* pszCmdLine);
