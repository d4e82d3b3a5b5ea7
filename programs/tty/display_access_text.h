#pragma once

#include "platform/linux/display_access.h"

#include <string>
#include <vector>

// What the terminal program tells the user when it found no display because the display's
// device nodes refuse the user (platform/linux/display_access.h): that the display is there,
// which nodes refuse, and what gives access. Empty when no node refuses, so that the dialog's
// own no-devices box is shown.
std::wstring InaccessibleDisplayText(const std::vector<InaccessibleDeviceNode>& nodes);
