#include "app/command_line.h"
#include "programs/win32/win32_program.h"

// The entry point of a Windows program with wide arguments (-municode, -mwindows). Declared here
// by its own types, so that the program's wiring needs no operating-system header; the updater
// takes its switches on its command line (app/command_line.h).
struct HINSTANCE__;
extern "C" int __stdcall wWinMain(HINSTANCE__* /*hInstance*/, HINSTANCE__* /*hPrevInstance*/,
                                  wchar_t* pszCmdLine, int /*nCmdShow*/)
{
    return RunWin32Updater(SwitchesFromCommandLine(pszCmdLine));
}
