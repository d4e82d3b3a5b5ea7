/*
 * Tests the include-layering and documentation-table checks, first against the real tree rooted at
 * VQD_SOURCE_DIR and then against small trees planted in temporary folders. Each planted case
 * starts from AddHouse, a set of headers that pass the check together. It then adds one file, or a
 * few for the circle cases. It expects either no violation or exactly one whose text contains the
 * case's fragment. The documentation cases read README.md and docs/layout.md from the real tree,
 * swap one text in one page, and expect exactly one disagreement.
 */
#include "tests/layering/include_layering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(IncludeLayering, SourceTreeKeepsToTheAllowedEdges)
{
    // VQD_SOURCE_DIR serves as the repository root, so any include anywhere in the real tree that
    // breaks a rule fails this test.
    const std::vector<LayeringViolation> violations = CheckIncludeLayering(VQD_SOURCE_DIR);
    EXPECT_THAT(violations, testing::IsEmpty());
}

// A small tree in a fresh temporary folder, removed again at the end.
class CPlantedTree {
public:
    // One random_device draw goes into the folder name, so separate trees, even in test runs side
    // by side, are unlikely to share a folder.
    CPlantedTree()
    {
        std::random_device rd;
        m_root = fs::temp_directory_path() / ("vqd-layering-" + std::to_string(rd()));
        fs::create_directories(m_root);
    }
    // The error_code overload keeps remove_all from throwing inside a destructor; a folder that
    // cannot be removed is left behind without a report.
    ~CPlantedTree()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Copying is deleted so that no two objects remove the same folder.
    CPlantedTree(const CPlantedTree&) = delete;
    CPlantedTree& operator=(const CPlantedTree&) = delete;

    // path is relative to the root. Missing parent folders are made first, since ofstream does not
    // create them. The default text is a header with no include, which the check passes. A second
    // Add of the same path overwrites the file, because ofstream truncates.
    void Add(const std::string& path, const std::string& text = "#pragma once\n")
    {
        fs::create_directories((m_root / path).parent_path());
        std::ofstream(m_root / path) << text;
    }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
};

// Headers that the planted files include; each one is clean on its own.
void AddHouse(CPlantedTree& tree)
{
    // These are the targets of the includes in the cases below. Without them an include such as
    // "device/worker.h" would be reported as naming no file, and the case's one expected violation
    // would come with others.
    for (const char* header :
         {"core/progress.h", "core/run_stop.h", "platform/d2xx.h", "platform/linux/libftdi_d2xx.h",
          "statuslog/log.h", "images/decrypt.h", "images/firmware/embedded.h",
          "dispfw/mpsse_link.h", "device/worker.h", "device/target_camera.h", "app/dialog.h",
          "ui/tty/console.h", "ui/win32/win32_dialog_view.h", "sim/sim_display.h", "tools/tool.h",
          "wire/mpsse_opcodes.h"})
        tree.Add(header);
}

// One file planted into a clean house: pszName labels the trace, pszFile is its path from the
// root, pszText its whole content.
struct CPlantCase {
    const char* pszName;
    const char* pszFile;
    const char* pszText;
    const char* pszViolation; // a part of the one expected violation; null: the tree is clean
};

TEST(IncludeLayering, PlantedIncludesAreJudgedByTheTable)
{
    // The expected texts show the report shapes: "file:line: folder/ may not include "path" from
    // folder/" for a forbidden edge, "<h> is no standard C++ header" for a system header out of
    // place, "no place in the layering" for an unknown folder, and "names no file". Lines count
    // from 1 in the planted text, so "dispfw/flash.cpp:2:" is the include after <cstdint>. "#
    // include" with blanks still counts as an include; includes inside comments do not.
    const CPlantCase cases[] = {
        {"DownwardEdgesAreAllowed", "device/job.cpp",
         "#include \"device/worker.h\"\n#include \"dispfw/mpsse_link.h\"\n"
         "#include \"images/decrypt.h\"\n#include \"platform/d2xx.h\"\n#include <vector>\n",
         nullptr},
        {"UpwardIncludeFromDispfw", "dispfw/flash.cpp",
         "#include <cstdint>\n#include \"app/dialog.h\"\n",
         "dispfw/flash.cpp:2: dispfw/ may not include \"app/dialog.h\" from app/"},
        {"CoreSeesNoBoundary", "core/clock.h", "#include \"platform/d2xx.h\"\n",
         "core/ may not include \"platform/d2xx.h\""},
        {"BoundarySeesNoHostLayer", "platform/clock.h", "#include \"images/decrypt.h\"\n",
         "platform/ may not include \"images/decrypt.h\""},
        {"OsLayerSeesNoHostLayer", "platform/linux/serial.cpp", "#include \"device/worker.h\"\n",
         "platform/linux/ may not include \"device/worker.h\""},
        {"OsLayerSeesNoFirmware", "platform/linux/platform.cpp",
         "#include \"images/firmware/embedded.h\"\n", "from images/firmware/"},
        {"SimulatorSeesNoLink", "sim/display.cpp", "#include \"dispfw/mpsse_link.h\"\n",
         "sim/ may not include \"dispfw/mpsse_link.h\""},
        {"SimulatorTakesTheStopTokenFromCore", "sim/ui_host.cpp", "#include \"core/run_stop.h\"\n",
         nullptr},
        {"SimulatorSeesNoWorker", "sim/ui_host.cpp", "#include \"device/worker.h\"\n",
         "sim/ may not include \"device/worker.h\""},
        {"RenderingMayUseTheDialog", "ui/tty/view.cpp", "#include \"app/dialog.h\"\n", nullptr},
        {"DialogSeesNoTerminal", "app/dialog.cpp", "#include \"ui/tty/console.h\"\n",
         "app/ may not include \"ui/tty/console.h\""},
        {"ToolsSeeEverything", "tools/sim/main.cpp",
         "#include \"sim/sim_display.h\"\n#include \"ui/tty/console.h\"\n", nullptr},
        {"OsHeaderInTheCore", "device/serial.cpp", "#include <vector>\n#  include <termios.h>\n",
         "device/serial.cpp:2: <termios.h> is no standard C++ header"},
        {"WindowsHeaderInTheDialog", "app/view.cpp", "#include <windows.h>\n", "<windows.h>"},
        {"SignalsAreTheSystems", "ui/tty/input.cpp", "#include <csignal>\n", "<csignal>"},
        {"TerminalFrontEndIsPortable", "ui/tty/console.cpp", "#include <termios.h>\n",
         "ui/tty/console.cpp:1: <termios.h> is no standard C++ header"},
        {"FrontEndUsesItsOsAndTheDialog", "ui/win32/view.cpp",
         "#include <windows.h>\n#include \"app/dialog.h\"\n#include \"platform/d2xx.h\"\n",
         nullptr},
        {"FrontEndsSeeNoOtherFrontEnd", "ui/tty/view.cpp",
         "#include \"ui/win32/win32_dialog_view.h\"\n",
         "ui/tty/ may not include \"ui/win32/win32_dialog_view.h\" from ui/win32/"},
        {"OsLayerSeesNoFrontEnd", "platform/win32/ui_host.cpp",
         "#include \"ui/win32/win32_dialog_view.h\"\n",
         "platform/win32/ may not include \"ui/win32/win32_dialog_view.h\""},
        {"OsLayerSeesNoDialog", "platform/win32/ui_host.cpp", "#include \"app/dialog.h\"\n",
         "platform/win32/ may not include \"app/dialog.h\" from app/"},
        {"LinkAndSimulatorShareTheWiresWords", "sim/engine.cpp",
         "#include \"wire/mpsse_opcodes.h\"\n", nullptr},
        {"WiresWordsStandAlone", "wire/engine_registers.h", "#include \"core/progress.h\"\n",
         "wire/ may not include \"core/progress.h\""},
        {"SimulatorSeesNoFrontEnd", "sim/ui_host.cpp", "#include \"ui/tty/console.h\"\n",
         "sim/ may not include \"ui/tty/console.h\""},
        {"SystemHeaderInASubfolderHeader", "images/firmware/embedded.cpp",
         "#include <sys/mman.h>\n", "<sys/mman.h>"},
        {"SimulatorIsPortable", "sim/clock.cpp", "#include <unistd.h>\n", "<unistd.h>"},
        {"OsLayerUsesTheSystem", "platform/linux/serial.cpp",
         "#include <termios.h>\n#include <libusb.h>\n#include \"platform/d2xx.h\"\n", nullptr},
        {"BoundaryHeadersArePortable", "platform/serial_device.h", "#include <termios.h>\n",
         "<termios.h>"},
        {"UnknownFolder", "widgets/button.cpp", "#include <vector>\n", "no place in the layering"},
        {"UnknownOsFolder", "platform/macos/serial.cpp", "#include <vector>\n",
         "no place in the layering"},
        {"IncludeOfNoFile", "device/job.cpp", "#include \"device/missing.h\"\n",
         "\"device/missing.h\" names no file"},
        {"CommentsAreNoIncludes", "device/job.cpp",
         "// #include \"app/dialog.h\"\n/* #include <windows.h> */\n", nullptr},
    };
    // Each case gets a fresh tree, so a file planted by one case (several write device/job.cpp or
    // sim/ui_host.cpp) cannot reach the next.
    for (const CPlantCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPlantedTree tree;
        AddHouse(tree);
        // This ASSERT ends the whole test, not only this case, when the house alone is not clean,
        // since every case would then carry the same extra violations.
        ASSERT_THAT(CheckIncludeLayering(tree.Root()), testing::IsEmpty());
        tree.Add(c.pszFile, c.pszText);
        const std::vector<LayeringViolation> violations = CheckIncludeLayering(tree.Root());
        if (c.pszViolation == nullptr) {
            EXPECT_THAT(violations, testing::IsEmpty());
        } else {
            // ElementsAre with one matcher demands exactly one violation, so a case that draws a
            // second report fails as well.
            EXPECT_THAT(violations, testing::ElementsAre(testing::HasSubstr(c.pszViolation)));
        }
    }
}

// Several files planted together as path and content pairs, for cases where the result depends on
// how files include one another.
struct CCircleCase {
    const char* pszName;
    std::vector<std::pair<std::string, std::string>> files; // path, text
    const char* pszViolation; // a part of the one expected violation; null: the tree is clean
};

TEST(IncludeLayering, CirclesOfIncludesAreFound)
{
    // A circle is named as a chain that starts and ends at the same file and follows the includes
    // in order. In CircleThroughThreeHeaders, app/c.h also includes device/worker.h, which lies
    // outside the loop and stays out of the chain. In CircleBelowAFileOutsideIt, device/job.cpp
    // leads into the loop but is not named. A diamond, or a source with its own header, reaches
    // one file by two paths yet closes no loop.
    const CCircleCase cases[] = {
        {"TwoHeadersIncludeEachOther",
         {{"device/a.h", "#include \"device/b.h\"\n"}, {"device/b.h", "#include \"device/a.h\"\n"}},
         "device/a.h -> device/b.h -> device/a.h: a circle of includes"},
        {"CircleThroughThreeHeaders",
         {{"app/a.h", "#include \"app/b.h\"\n"},
          {"app/b.h", "#include \"app/c.h\"\n"},
          {"app/c.h", "#include \"device/worker.h\"\n#include \"app/a.h\"\n"}},
         "app/a.h -> app/b.h -> app/c.h -> app/a.h: a circle of includes"},
        {"HeaderIncludesItself",
         {{"dispfw/link.h", "#include \"dispfw/link.h\"\n"}},
         "dispfw/link.h -> dispfw/link.h: a circle of includes"},
        {"CircleBelowAFileOutsideIt",
         {{"device/job.cpp", "#include \"device/a.h\"\n"},
          {"device/a.h", "#include \"device/b.h\"\n"},
          {"device/b.h", "#include \"device/a.h\"\n"}},
         "device/a.h -> device/b.h -> device/a.h: a circle of includes"},
        {"DiamondIsNoCircle",
         {{"app/top.h", "#include \"app/left.h\"\n#include \"app/right.h\"\n"},
          {"app/left.h", "#include \"app/bottom.h\"\n"},
          {"app/right.h", "#include \"app/bottom.h\"\n"},
          {"app/bottom.h", "#include \"device/worker.h\"\n"}},
         nullptr},
        {"SourceAndItsHeaderAreNoCircle",
         {{"device/job.h", "#include \"device/worker.h\"\n"},
          {"device/job.cpp", "#include \"device/job.h\"\n#include \"device/worker.h\"\n"}},
         nullptr},
    };
    // Here all files are added before the single check, so the house is not checked alone first.
    for (const CCircleCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPlantedTree tree;
        AddHouse(tree);
        for (const auto& [path, text] : c.files)
            tree.Add(path, text);
        const std::vector<LayeringViolation> violations = CheckIncludeLayering(tree.Root());
        if (c.pszViolation == nullptr) {
            EXPECT_THAT(violations, testing::IsEmpty());
        } else {
            EXPECT_THAT(violations, testing::ElementsAre(testing::HasSubstr(c.pszViolation)));
        }
    }
}

TEST(IncludeLayering, BuildTreesAndHiddenFoldersAreNotRead)
{
    CPlantedTree tree;
    AddHouse(tree);
    // A build folder directly under the root and hidden folders such as .git are skipped, and a
    // .txt file is not read as source, so none of these three draws a report.
    tree.Add("build/native/generated.h", "#include <windows.h>\n#include \"app/dialog.h\"\n");
    tree.Add(".git/hooks/sample.c", "#include <unistd.h>\n");
    tree.Add("device/notes.txt", "#include <termios.h>\n");
    EXPECT_THAT(CheckIncludeLayering(tree.Root()), testing::IsEmpty());
    // A folder named build below the root is a source folder like any other.
    tree.Add("device/build/step.cpp", "#include \"app/dialog.h\"\n");
    EXPECT_THAT(CheckIncludeLayering(tree.Root()),
                testing::ElementsAre(testing::HasSubstr("device/build/step.cpp:1:")));
}

} // namespace

namespace {

// Binary mode keeps the page's bytes, line endings included. A file that cannot be opened gives an
// empty string rather than an error.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A change to either page that drifts from the layering table fails here.
TEST(LayoutTables, TheDocsTablesAgreeWithTheLayeringTable)
{
    const fs::path root = VQD_SOURCE_DIR;
    EXPECT_THAT(
        CheckLayoutTables(root, ReadText(root / "README.md"), ReadText(root / "docs/layout.md")),
        testing::IsEmpty());
}

// One edit to one page: the first occurrence of pszFind is replaced by pszPlant, and the other
// page is passed as read.
struct CDocsCase {
    const char* pszName;
    bool bReadme;          // the change is to the README (else to docs/layout.md)
    const char* pszFind;   // a text of the page as it is...
    const char* pszPlant;  // ...and what stands there instead
    const char* pszReport; // a part of the one expected disagreement
};

// Each case changes one page of the tree as it is in one place; the check finds that one
// disagreement.
TEST(LayoutTables, PlantedDisagreementsAreFound)
{
    // The find texts are quoted from the real pages. The real cell "`sim/` and what it may"
    // passes, but naming sim/, platform/ and core/ explicitly reports the missing wire/. The check
    // therefore reads that phrase as more than sim/ alone. Both sides of a report are listed in
    // sorted order, whatever order the page used.
    const CDocsCase cases[] = {
        {"LayerMissingFromTheReadme", true, "| `res/` | nothing | no |\n", "",
         "res/ of the layering table is missing"},
        {"FolderOnlyTheReadmeHas", true, "| `core/` | nothing | no |\n",
         "| `core/` | nothing | no |\n| `widgets/` | `core/` | no |\n",
         "widgets/ has no place in the layering table"},
        {"EdgeTheLayeringTableLacks", true, "| `res/` | nothing | no |",
         "| `res/` | `core/` | no |", "res/ includes from core/, the layering table says nothing"},
        {"EdgeTheReadmeLacks", true, "| `standins/` | `sim/` and what it may |",
         "| `standins/` | `sim/`, `platform/`, `core/` |",
         "standins/ includes from core/, platform/, sim/, the layering table says core/, "
         "platform/, sim/, wire/"},
        {"SubfolderClause", true, "`images/firmware/` only `platform/`, `core/`",
         "`images/firmware/` only `core/`", "images/firmware/ includes from core/,"},
        {"FrontEndsApart", true, "`ui/tty/` and `ui/win32/` not each other",
         "`ui/tty/` and `app/` not each other", "ui/tty/ may include app/"},
        {"SystemHeaders", true, "| `ui/win32/`: Windows' |", "| no |",
         "ui/win32/ may include system headers"},
        {"LayerMissingFromTheLayoutPage", false, "| `res/` |", "| resources |",
         "res/ of the layering table is missing from its table"},
        {"FolderThatIsNot", false, "(`tests/win32_e2e/`:", "(`tests/win32_e2e2/`:",
         "tests/win32_e2e2/ is no folder of the tree"},
    };
    const fs::path root = VQD_SOURCE_DIR;
    const std::string readme = ReadText(root / "README.md");
    const std::string layout = ReadText(root / "docs/layout.md");
    for (const CDocsCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string planted = c.bReadme ? readme : layout;
        const size_t at = planted.find(c.pszFind);
        // This ASSERT ends the whole test, so a page that no longer holds a quoted text is
        // reported by this message rather than by a misleading check result.
        ASSERT_NE(at, std::string::npos) << "the page no longer reads \"" << c.pszFind << "\"";
        // Only the first occurrence is replaced. An empty pszPlant, as in
        // LayerMissingFromTheReadme, deletes the whole row with its newline.
        planted.replace(at, std::strlen(c.pszFind), c.pszPlant);
        // The other page goes in unchanged, so the one disagreement found can come only from this
        // edit.
        const std::vector<LayeringViolation> violations =
            c.bReadme ? CheckLayoutTables(root, planted, layout)
                      : CheckLayoutTables(root, readme, planted);
        EXPECT_THAT(violations, testing::ElementsAre(testing::HasSubstr(c.pszReport)));
    }
}

} // namespace
