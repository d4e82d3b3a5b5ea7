#include "tests/layering/include_layering.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The layers, from the bottom of the house up, and what each may include besides itself.
// "platform" is the boundary interfaces at the root of platform/; their implementations sit in
// platform/<os>/ and sim/ and see nothing above the interfaces. tools/, programs/ (the
// programs' entry points and wiring), tests/ and bench/ may include anything.
struct Layer {
    std::string_view name;
    std::vector<std::string_view> mayInclude; // {"*"}: anything
    bool bOsHeaders = false;                  // may include operating-system headers
    bool bDirectOnly = false;                 // only the files directly in the folder
};

const std::vector<Layer>& Layers()
{
    static const std::vector<Layer> layers = {
        {"core", {}},
        {"platform", {"core"}, false, true},
        {"platform/linux", {"core", "platform"}, true},
        {"platform/win32", {"core", "platform"}, true},
        // The Windows side of the dialog: a view over real controls implements the dialog's
        // view (app/dialog_view.h) and paints the progress bar from app/'s painting.
        {"platform/win32/ui", {"core", "platform", "app"}, true},
        {"sim", {"core", "platform"}},
        {"statuslog", {"core", "platform"}},
        {"images", {"core", "platform", "statuslog"}},
        // The images linked into the programs, served through the resource boundary.
        {"images/firmware", {"core", "platform"}},
        {"dispfw", {"core", "platform", "statuslog", "images"}},
        {"device", {"core", "platform", "statuslog", "images", "dispfw"}},
        {"app", {"core", "platform", "statuslog", "images", "dispfw", "device"}},
        {"app/tty", {"core", "platform", "statuslog", "images", "dispfw", "device", "app"}},
        // The Windows program's resources: the ids of the resource script, nothing included.
        {"res", {}},
        // Test fixtures: the run-time libraries of the Windows program over the simulated
        // display, in Win32 code.
        {"standins", {"core", "platform", "sim"}, true},
        {"programs", {"*"}},
        {"tools", {"*"}},
        {"tests", {"*"}, true},
        {"bench", {"*"}, true},
        {"fuzz", {"*"}, true},
    };
    return layers;
}

// Single edges allowed against the table: (including folder, included file).
struct AllowedEdge {
    std::string_view fromLayer;
    std::string_view header;
};
// None today; an edge that must cross the layers for a while is listed here with its reason.
constexpr std::array<AllowedEdge, 0> kAllowedEdges{};

// The standard C++ library. Everything else in angle brackets is an operating-system or
// third-party header, which only platform/<os>/ (and the tests and benchmarks) may use.
// <csignal> is left out on purpose: signal handling is the operating system's business.
const std::set<std::string, std::less<>>& StandardHeaders()
{
    static const std::set<std::string, std::less<>> headers = {"algorithm",
                                                               "any",
                                                               "array",
                                                               "atomic",
                                                               "barrier",
                                                               "bit",
                                                               "bitset",
                                                               "cassert",
                                                               "cctype",
                                                               "cerrno",
                                                               "cfenv",
                                                               "cfloat",
                                                               "charconv",
                                                               "chrono",
                                                               "cinttypes",
                                                               "climits",
                                                               "clocale",
                                                               "cmath",
                                                               "compare",
                                                               "complex",
                                                               "concepts",
                                                               "condition_variable",
                                                               "coroutine",
                                                               "cstdarg",
                                                               "cstddef",
                                                               "cstdint",
                                                               "cstdio",
                                                               "cstdlib",
                                                               "cstring",
                                                               "ctime",
                                                               "cuchar",
                                                               "cwchar",
                                                               "cwctype",
                                                               "deque",
                                                               "exception",
                                                               "execution",
                                                               "filesystem",
                                                               "format",
                                                               "forward_list",
                                                               "fstream",
                                                               "functional",
                                                               "future",
                                                               "initializer_list",
                                                               "iomanip",
                                                               "ios",
                                                               "iosfwd",
                                                               "iostream",
                                                               "istream",
                                                               "iterator",
                                                               "latch",
                                                               "limits",
                                                               "list",
                                                               "locale",
                                                               "map",
                                                               "memory",
                                                               "memory_resource",
                                                               "mutex",
                                                               "new",
                                                               "numbers",
                                                               "numeric",
                                                               "optional",
                                                               "ostream",
                                                               "queue",
                                                               "random",
                                                               "ranges",
                                                               "ratio",
                                                               "regex",
                                                               "scoped_allocator",
                                                               "semaphore",
                                                               "set",
                                                               "shared_mutex",
                                                               "source_location",
                                                               "span",
                                                               "sstream",
                                                               "stack",
                                                               "stdexcept",
                                                               "stop_token",
                                                               "streambuf",
                                                               "string",
                                                               "string_view",
                                                               "syncstream",
                                                               "system_error",
                                                               "thread",
                                                               "tuple",
                                                               "type_traits",
                                                               "typeindex",
                                                               "typeinfo",
                                                               "unordered_map",
                                                               "unordered_set",
                                                               "utility",
                                                               "valarray",
                                                               "variant",
                                                               "vector",
                                                               "version"};
    return headers;
}

// The layer of a path from the root: the longest layer folder that holds it; null when none.
const Layer* LayerOf(std::string_view path)
{
    const Layer* pBest = nullptr;
    for (const Layer& layer : Layers()) {
        if (path.size() <= layer.name.size() || !path.starts_with(layer.name) ||
            path[layer.name.size()] != '/')
            continue;
        const std::string_view rest = path.substr(layer.name.size() + 1);
        if (layer.bDirectOnly && rest.find('/') != std::string_view::npos)
            continue;
        if (pBest == nullptr || layer.name.size() > pBest->name.size())
            pBest = &layer;
    }
    return pBest;
}

bool IsSourceFile(const fs::path& path)
{
    static const std::array<std::string_view, 7> kExtensions = {".h", ".hpp", ".cpp", ".cc",
                                                                ".c", ".S",   ".in"};
    const std::string ext = path.extension().string();
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

bool MayInclude(const Layer& from, const Layer& to, std::string_view header)
{
    if (from.name == to.name)
        return true;
    for (std::string_view allowed : from.mayInclude)
        if (allowed == "*" || allowed == to.name)
            return true;
    for (const AllowedEdge& edge : kAllowedEdges)
        if (edge.fromLayer == from.name && edge.header == header)
            return true;
    return false;
}

void CheckFile(const fs::path& root, const std::string& relative,
               std::vector<LayeringViolation>& violations)
{
    const Layer* pFrom = LayerOf(relative);
    if (pFrom == nullptr) {
        violations.push_back(relative + ": the folder has no place in the layering table");
        return;
    }
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::ifstream in(root / relative);
    std::string line;
    for (int nLine = 1; std::getline(in, line); ++nLine) {
        std::smatch match;
        if (!std::regex_search(line, match, kInclude))
            continue;
        const std::string header = match[2].str();
        const std::string where = relative + ":" + std::to_string(nLine) + ": ";
        if (match[1].str() == "<") {
            if (!pFrom->bOsHeaders && !StandardHeaders().contains(header))
                violations.push_back(where + "<" + header + "> is no standard C++ header; " +
                                     std::string(pFrom->name) +
                                     "/ reaches the system only through the boundary interfaces");
            continue;
        }
        const Layer* pTo = LayerOf(header);
        if (pTo == nullptr || !fs::is_regular_file(root / header)) {
            violations.push_back(where + "\"" + header +
                                 "\" names no file of the layered tree (paths go from the root)");
            continue;
        }
        if (!MayInclude(*pFrom, *pTo, header))
            violations.push_back(where + std::string(pFrom->name) + "/ may not include \"" +
                                 header + "\" from " + std::string(pTo->name) + "/");
    }
}

} // namespace

std::vector<LayeringViolation> CheckIncludeLayering(const fs::path& root)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Build trees and hidden folders (.git, editors' state) are not sources.
            if (name.starts_with(".") || (it.depth() == 0 && name == "build"))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && IsSourceFile(it->path()))
            files.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::vector<LayeringViolation> violations;
    if (ec)
        violations.push_back(root.string() + ": cannot be read: " + ec.message());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        CheckFile(root, file, violations);
    return violations;
}
