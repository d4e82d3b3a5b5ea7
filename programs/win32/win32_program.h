#pragma once

#include "dispfw/mpsse_link.h"

// vqd-display-fw-updater.exe: builds the platform bundle over the Windows implementations of the
// boundaries, runs the update dialog, and returns the program's exit code, which is 0 however
// the dialog ended. The display's configuration is written through the link in linkMode.
int RunWin32Updater(ELinkMode linkMode = ELinkMode::kExact);
