#pragma once

#include <string>

// Full path of the running executable (GetModuleFileNameW, however long); empty when the system
// cannot tell it.
std::wstring Win32ExecutablePath();
