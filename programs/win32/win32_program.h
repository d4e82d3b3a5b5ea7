#pragma once

#include "app/command_line.h"

// vqd-display-fw-updater.exe: builds the platform bundle over the Windows implementations of the
// boundaries, runs the update dialog, and returns the program's exit code, which is 0 however
// the dialog ended. The display's configuration is written through the link in the switches'
// mode. With --check it runs the check instead of the dialog, shows its result in one box and
// returns the terminal program's code for it.
int RunWin32Updater(const CWin32Switches& switches = {});
