#include "tests/layering/include_layering.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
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

namespace {

using Cells = std::vector<std::string>;

std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// The rows of the first table after the line heading (from the top when it is empty), its head
// and the line under the head left out; none when there is no such table.
std::optional<std::vector<Cells>> TableAfter(std::string_view text, std::string_view heading)
{
    std::istringstream in{std::string(text)};
    std::string line;
    bool bUnderHeading = heading.empty();
    std::vector<Cells> rows;
    while (std::getline(in, line)) {
        if (!bUnderHeading) {
            bUnderHeading = line == heading;
            continue;
        }
        if (!line.starts_with("|")) {
            if (!rows.empty())
                break;
            continue;
        }
        Cells cells;
        std::string_view rest = std::string_view(line).substr(1);
        for (size_t bar = rest.find('|'); bar != std::string_view::npos; bar = rest.find('|')) {
            cells.push_back(Trim(rest.substr(0, bar)));
            rest = rest.substr(bar + 1);
        }
        rows.push_back(std::move(cells));
    }
    if (rows.size() < 2)
        return std::nullopt;
    rows.erase(rows.begin(), rows.begin() + 2);
    return rows;
}

// The folders a piece of text names as `folder/`, without their slash; patterns such as
// `platform/<os>/` name no one folder and are left out.
std::vector<std::string> FoldersIn(std::string_view text)
{
    static const std::regex kFolder("`([^`<>*]+)/`");
    std::vector<std::string> folders;
    const std::string copy(text);
    for (auto it = std::sregex_iterator(copy.begin(), copy.end(), kFolder);
         it != std::sregex_iterator(); ++it)
        folders.push_back((*it)[1].str());
    return folders;
}

bool IsLayerOrAbove(std::string_view folder)
{
    for (const Layer& layer : Layers()) {
        if (layer.name == folder ||
            (layer.name.starts_with(folder) && layer.name[folder.size()] == '/'))
            return true;
    }
    return false;
}

// What a layer's own row says of it, else what the nearest folder above it that has one says.
template <class T>
const T* StatedFor(const std::map<std::string, T, std::less<>>& stated, std::string_view name)
{
    for (std::string folder(name);;) {
        if (const auto it = stated.find(folder); it != stated.end())
            return &it->second;
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos)
            return nullptr;
        folder.resize(slash);
    }
}

std::string Joined(const std::set<std::string, std::less<>>& folders)
{
    std::string text;
    for (const std::string& folder : folders)
        text += (text.empty() ? "" : ", ") + folder + "/";
    return text.empty() ? "nothing" : text;
}

// The README's layout table: | folders | includes from | system headers |. An includes cell is
// "nothing", "anything", or a list of folders, each of which may add "and what it may"; after a
// ';' comes either "`sub/` only <list>", what a folder below the row's may include, or
// "`a/` and `b/` not each other". A system-headers cell is "no", "`sub/`: <whose>" (that folder
// only) or any other word for yes.
void CheckReadmeTable(std::string_view readme, std::vector<LayeringViolation>& violations)
{
    const std::string where = "README.md, the table under \"## Layout\": ";
    const std::optional<std::vector<Cells>> rows = TableAfter(readme, "## Layout");
    if (!rows) {
        violations.push_back(where + "not found");
        return;
    }
    using Folders = std::set<std::string, std::less<>>;
    std::map<std::string, Folders, std::less<>> includes;
    std::map<std::string, bool, std::less<>> osHeaders;
    std::vector<std::pair<std::string, std::string>> apart;
    Folders named;

    const auto parseList = [&](std::string_view clause) {
        Folders folders;
        if (clause.find("anything") != std::string_view::npos)
            return Folders{"*"};
        std::string_view rest = clause;
        while (!rest.empty()) {
            const size_t comma = rest.find(", ");
            const std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
            for (const std::string& folder : FoldersIn(item)) {
                folders.insert(folder);
                if (item.find("and what it may") == std::string_view::npos)
                    continue;
                if (const auto it = includes.find(folder); it != includes.end())
                    folders.insert(it->second.begin(), it->second.end());
                else
                    violations.push_back(where + "\"" + Trim(item) + "\" comes before the row of " +
                                         folder + "/");
            }
        }
        return folders;
    };

    for (const Cells& row : *rows) {
        if (row.size() < 3) {
            violations.push_back(where + "a row without its three columns");
            continue;
        }
        for (const Cells::value_type& cell : row)
            for (const std::string& folder : FoldersIn(cell))
                named.insert(folder);
        const std::vector<std::string> rowFolders = FoldersIn(row[0]);
        std::string_view cell = row[1];
        for (bool bFirst = true; !cell.empty() || bFirst; bFirst = false) {
            const size_t semicolon = cell.find(';');
            const std::string_view clause = cell.substr(0, semicolon);
            cell = semicolon == std::string_view::npos ? std::string_view()
                                                       : cell.substr(semicolon + 1);
            const std::vector<std::string> folders = FoldersIn(clause);
            if (clause.find("not each other") != std::string_view::npos) {
                for (size_t i = 0; i < folders.size(); ++i)
                    for (size_t j = 0; j < folders.size(); ++j)
                        if (i != j)
                            apart.emplace_back(folders[i], folders[j]);
            } else if (const size_t only = clause.find(" only ");
                       only != std::string_view::npos && !folders.empty()) {
                includes[folders[0]] = parseList(clause.substr(only));
            } else {
                const Folders list = parseList(clause);
                for (const std::string& folder : rowFolders)
                    includes[folder] = list;
            }
        }
        const std::string system = row[2];
        if (system.starts_with("`")) {
            for (const std::string& folder : rowFolders)
                osHeaders[folder] = false;
            for (const std::string& folder : FoldersIn(system.substr(0, system.find(':'))))
                osHeaders[folder] = true;
        } else {
            for (const std::string& folder : rowFolders)
                osHeaders[folder] = system != "no";
        }
    }

    for (const std::string& folder : named) {
        if (!IsLayerOrAbove(folder))
            violations.push_back(where + folder + "/ has no place in the layering table");
    }
    for (const Layer& layer : Layers()) {
        const std::string name(layer.name);
        if (!named.contains(name)) {
            violations.push_back(where + name + "/ of the layering table is missing");
            continue;
        }
        const Folders table(layer.mayInclude.begin(), layer.mayInclude.end());
        const Folders* pStated = StatedFor(includes, name);
        if (pStated == nullptr || *pStated != table)
            violations.push_back(where + name + "/ includes from " +
                                 (pStated ? Joined(*pStated) : std::string("(not stated)")) +
                                 ", the layering table says " + Joined(table));
        const bool* pOs = StatedFor(osHeaders, name);
        if (pOs == nullptr || *pOs != layer.bOsHeaders)
            violations.push_back(
                where + name + "/ " + (layer.bOsHeaders ? "may" : "may not") +
                " include system headers by the layering table, not by the README");
    }
    for (const auto& [from, to] : apart) {
        const Layer* pFrom = LayerOf(from + "/x");
        const Layer* pTo = LayerOf(to + "/x");
        if (pFrom != nullptr && pTo != nullptr && pFrom->name == from &&
            MayInclude(*pFrom, *pTo, ""))
            violations.push_back(where + from + "/ may include " + to +
                                 "/ by the layering table, not by the README");
    }
}

// Whether the layering check meets any source file below a folder.
bool HoldsSources(const fs::path& folder)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && IsSourceFile(it->path()))
            return true;
    }
    return false;
}

// docs/layout.md: its table names every layer, a folder of its first column that is no layer
// holds no source, and every folder the page names is one of the tree (a folder a table row
// names may be one below the row's own).
void CheckLayoutPage(const fs::path& root, std::string_view layout,
                     std::vector<LayeringViolation>& violations)
{
    const std::string where = "docs/layout.md: ";
    const std::optional<std::vector<Cells>> rows = TableAfter(layout, "");
    if (!rows) {
        violations.push_back(where + "its table of folders is not found");
        return;
    }
    std::set<std::string, std::less<>> named;
    std::set<std::string, std::less<>> reported;
    const auto resolve = [&](const std::string& folder, const std::vector<std::string>& bases) {
        if (fs::is_directory(root / folder))
            return folder;
        for (const std::string& base : bases)
            if (fs::is_directory(root / base / folder))
                return base + "/" + folder;
        if (reported.insert(folder).second)
            violations.push_back(where + folder + "/ is no folder of the tree");
        return folder;
    };
    for (const Cells& row : *rows) {
        if (row.size() < 2)
            continue;
        const std::vector<std::string> rowFolders = FoldersIn(row[0]);
        for (const std::string& folder : rowFolders) {
            named.insert(resolve(folder, {}));
            if (!IsLayerOrAbove(folder) && HoldsSources(root / folder))
                violations.push_back(where + folder +
                                     "/ holds sources but has no place in the layering table");
        }
        for (size_t i = 1; i < row.size(); ++i)
            for (const std::string& folder : FoldersIn(row[i]))
                named.insert(resolve(folder, rowFolders));
    }
    for (const Layer& layer : Layers()) {
        if (!named.contains(layer.name))
            violations.push_back(where + std::string(layer.name) +
                                 "/ of the layering table is missing from its table");
    }
    // The page's text around the table names folders from the root.
    std::istringstream in{std::string(layout)};
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("|"))
            continue;
        for (const std::string& folder : FoldersIn(line))
            resolve(folder, {});
    }
}

} // namespace

std::vector<LayeringViolation> CheckLayoutTables(const fs::path& root, std::string_view readme,
                                                 std::string_view layout)
{
    std::vector<LayeringViolation> violations;
    CheckReadmeTable(readme, violations);
    CheckLayoutPage(root, layout, violations);
    return violations;
}
