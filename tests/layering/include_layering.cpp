#include "tests/layering/include_layering.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// The layers, from the bottom of the house up, and what each may include besides itself.
// "platform" is the boundary interfaces at the root of platform/; their implementations sit in
// platform/<os>/ and sim/ and see nothing above the interfaces. The front-ends in ui/ stand
// above the portable dialog logic of app/, one folder per toolkit, and see neither each other
// nor anything only a program wires in. tools/, programs/ (the programs' entry points and
// wiring), tests/ and bench/ may include anything. Operating-system headers belong to
// platform/<os>/ and to the front-end of that operating system.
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
        // The words on the wires, named once: the MPSSE's opcodes and the flash engine's
        // registers, for the link and the framing that speak them and the simulated chips
        // that answer them.
        {"wire", {}},
        {"platform", {"core"}, false, true},
        {"platform/linux", {"core", "platform"}, true},
        {"platform/win32", {"core", "platform"}, true},
        {"sim", {"core", "wire", "platform"}},
        {"statuslog", {"core", "platform"}},
        {"images", {"core", "platform", "statuslog"}},
        // The images linked into the programs, served through the resource boundary.
        {"images/firmware", {"core", "platform"}},
        {"dispfw", {"core", "wire", "platform", "statuslog", "images"}},
        {"device", {"core", "wire", "platform", "statuslog", "images", "dispfw"}},
        {"app", {"core", "wire", "platform", "statuslog", "images", "dispfw", "device"}},
        // The terminal's front-end is portable: the terminal itself is reached through the
        // boundary interfaces.
        {"ui/tty", {"core", "wire", "platform", "statuslog", "images", "dispfw", "device", "app"}},
        // The Win32 dialog: a view over real controls, its UI host and the progress bar
        // painted from app/'s painting.
        {"ui/win32",
         {"core", "wire", "platform", "statuslog", "images", "dispfw", "device", "app"},
         true},
        // The Windows program's resources: the ids of the resource script, nothing included.
        {"res", {}},
        // What installs the Linux program (the udev rule, the changelog): no code.
        {"packaging", {}},
        // Test fixtures: the run-time libraries of the Windows program over the simulated
        // display, in Win32 code.
        {"standins", {"core", "wire", "platform", "sim"}, true},
        {"programs", {"*"}},
        {"tools", {"*"}},
        // vqd-sim's Linux part: the pseudo-terminal line that serve-serial puts the display on.
        {"tools/vqd_sim/linux", {"*"}, true},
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

// The quoted includes of each file that name a file of the tree, in the order they appear.
using IncludeGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

void CheckFile(const fs::path& root, const std::string& relative, IncludeGraph& graph,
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
        if (fs::is_regular_file(root / header))
            graph[relative].push_back(header);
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

// Include guards let a circle of includes compile, but then which file sees which declaration
// depends on which one a source names first, and neither file can be understood alone. Each
// circle is reported once, as the path around it from the file a depth-first walk met first.
void CheckCircles(const IncludeGraph& graph, std::vector<LayeringViolation>& violations)
{
    enum class EState { Unseen, OnPath, Done };
    std::map<std::string_view, EState> state;
    std::vector<std::string_view> path;
    const std::function<void(std::string_view)> visit = [&](std::string_view file) {
        state[file] = EState::OnPath;
        path.push_back(file);
        if (const auto it = graph.find(file); it != graph.end()) {
            for (const std::string& next : it->second) {
                const EState nextState = state[next];
                if (nextState == EState::Unseen) {
                    visit(next);
                } else if (nextState == EState::OnPath) {
                    std::string circle;
                    for (auto at = std::find(path.begin(), path.end(), next); at != path.end();
                         ++at)
                        circle += std::string(*at) + " -> ";
                    violations.push_back(circle + next + ": a circle of includes");
                }
            }
        }
        path.pop_back();
        state[file] = EState::Done;
    };
    for (const auto& [file, includes] : graph)
        if (state[file] == EState::Unseen)
            visit(file);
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
    IncludeGraph graph;
    for (const std::string& file : files)
        CheckFile(root, file, graph, violations);
    CheckCircles(graph, violations);
    return violations;
}
