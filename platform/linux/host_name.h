#pragma once

#include <string>

// The machine's host name for the run log; empty when the system gives none.
std::string LocalHostName();
