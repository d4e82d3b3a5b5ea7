#pragma once

#include <string>

// The computer's DNS host name for the run log (GetComputerNameExW), in UTF-8; empty when the
// system gives none.
std::string Win32HostName();
