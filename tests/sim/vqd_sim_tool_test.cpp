// vqd-sim's command line as a user meets it: the help of the whole tool and of each command,
// and what it says about a value it cannot take.
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CToolRun {
    int nExit = -1;
    std::string out; // standard output and standard error together
};

CToolRun RunSim(const std::string& args)
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    CToolRun run;
    const std::string command =
        testsupport::ProgramPath(pszDir ? pszDir : "bin", "vqd-sim") + " " + args + " 2>&1";
    run.nExit = testsupport::RunShellOutput(command, run.out);
    return run;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(VqdSimTool, EveryCommandPrintsItsOwnHelp)
{
    std::vector<std::string> commands = {"update", "write-display", "write-fx3"};
#if !defined(_WIN32)
    commands.push_back("serve-serial");
#endif
    for (const std::string& command : commands) {
        // The help wins wherever it stands, even after options that would start a run.
        for (const std::string& args :
             {command + " --help", command + " -h", command + " --fault unplug=3 --help"}) {
            SCOPED_TRACE(args);
            const CToolRun run = RunSim(args);
            EXPECT_EQ(run.nExit, 0) << run.out;
            EXPECT_EQ(run.out.rfind("usage: vqd-sim " + command, 0), 0u) << run.out;
            EXPECT_FALSE(Contains(run.out, "unexpected argument")) << run.out;
        }
    }
}

// Under "or a fault of the display's bridge:" the bridge's faults follow, indented as the
// faults before them, in the tool's help and in each command's that promises them.
TEST(VqdSimTool, TheBridgeFaultsStandUnderTheLineThatIntroducesThem)
{
    std::vector<std::string> helps = {"--help", "update --help"};
#if !defined(_WIN32)
    helps.push_back("serve-serial --help");
#endif
    for (const std::string& args : helps) {
        SCOPED_TRACE(args);
        const CToolRun run = RunSim(args);
        ASSERT_EQ(run.nExit, 0) << run.out;
        const std::vector<std::string> lines = Lines(run.out);
        size_t nIntroductions = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            if (lines[k] != "      or a fault of the display's bridge:")
                continue;
            ++nIntroductions;
            ASSERT_LT(k + 1, lines.size()) << "nothing follows the line";
            EXPECT_EQ(lines[k + 1].rfind("      unplug=N ", 0), 0u) << lines[k + 1];
        }
        EXPECT_GE(nIntroductions, 1u) << run.out;
        // Only the tool's own first lines and the command names start at the margin.
        for (const std::string& line : lines) {
            if (line.empty() || line.rfind("usage: ", 0) == 0 || line == "commands:")
                continue;
            EXPECT_EQ(line.front(), ' ') << line;
        }
    }
}

TEST(VqdSimTool, ANumberTooLargeIsCalledTooLarge)
{
    struct CCase {
        const char* pszFault;
        const char* pszSaid;
    };
    const CCase cases[] = {
        {"unplug=99999999999999999999", "too large"},
        {"handshake-fail=4294967296", "too large"}, // beyond the 32-bit count it is kept in
        {"fx3-stuck=99999999999", "too large"},
        {"serial-parity=99999999999", "too large"},
        {"fx3-transfer=99999999999", "too large"},
        {"fx3-transfer=1:99999999999", "too large"},
        {"serial-pause=99999999999:5", "too large"},
        {"serial-latency=60001", "too large"},
        // No count at all is still said to be one.
        {"unplug=0", "needs a count of 1 or more"},
        {"unplug=x", "needs a count of 1 or more"},
        {"fx3-stuck=0", "takes a transfer number K from 1"},
        {"fx3-transfer=0", "fx3-transfer takes K[:CODE] with K from 1"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszFault);
        const CToolRun run = RunSim(std::string("update --fault ") + c.pszFault);
        EXPECT_EQ(run.nExit, 2) << run.out;
        EXPECT_TRUE(Contains(run.out, c.pszSaid)) << run.out;
        if (std::string(c.pszSaid) == "too large") {
            EXPECT_FALSE(Contains(run.out, "1 or more")) << run.out;
        }
    }
}

} // namespace
