#pragma once

// Checks every #include of a source tree against the layers of the house: which folder may
// include from which, and where operating-system headers may appear. Include paths are taken
// from the repository root ("device/worker.h"), as the build gives them.

#include <filesystem>
#include <string>
#include <vector>

// One broken rule, as "file:line: what is wrong".
using LayeringViolation = std::string;

// Reads every source file under root (build trees, .git and other hidden folders aside) and
// returns what breaks the rules; empty when the tree keeps to them.
std::vector<LayeringViolation> CheckIncludeLayering(const std::filesystem::path& root);
