#pragma once

// vqd-display-fw-updater.exe: builds the platform bundle over the Windows implementations of the
// boundaries, runs the update dialog, and returns the program's exit code, which is 0 however
// the dialog ended.
int RunWin32Updater();
