#pragma once

// Checks every #include of a source tree against the layers of the house: which folder may
// include from which, and where operating-system headers may appear. Include paths are taken
// from the repository root ("device/worker.h"), as the build gives them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One broken rule, as "file:line: what is wrong".
using LayeringViolation = std::string;

// Reads every source file under root (build trees, .git and other hidden folders aside) and
// returns what breaks the rules; empty when the tree keeps to them.
std::vector<LayeringViolation> CheckIncludeLayering(const std::filesystem::path& root);

// Checks the tables of folders in the documentation against the layering table above: the
// README's layout table (which folder may include from which, which may use the system's
// headers) names every folder of the layering table, no other, and states the same edges; the
// table of docs/layout.md names every folder of the layering table, and every folder that page
// names is one of the tree. readme and layout are the two pages' text; root is the tree whose
// folders they name. Returns each disagreement; empty when they agree.
std::vector<LayeringViolation> CheckLayoutTables(const std::filesystem::path& root,
                                                 std::string_view readme, std::string_view layout);
