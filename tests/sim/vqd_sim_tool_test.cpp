// vqd-sim's command line as a user meets it: the help of the whole tool and of each command,
// and what it says about a value it cannot take.
#include "tests/support/run_command.h"
#include "tests/support/text_lines.h"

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

TEST(VqdSimTool, EveryCommandPrintsItsOwnHelp)
{
    std::vector<std::string> commands = {"update", "write-display", "write-fx3", "decode-trace"};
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
    struct CCase {
        std::string args;
        std::string introduction; // the whole line before the first fault
        std::string firstFault;   // how the line after it starts
    };
    std::vector<CCase> cases = {
        {"--help", "      or a fault of the display's bridge:", "      unplug=N "},
        {"--help", "      faults:", "        unplug=N "},
        {"update --help", "      or a fault of the display's bridge:", "      unplug=N "},
        {"write-display --help",
         "  --fault FAULT      inject a fault; repeatable. FAULT is one of:", "      unplug=N "},
        {"write-fx3 --help",
         "                           FX3 that 'vqd-sim update --help' describes:",
         "      fx3-transfer="},
    };
#if !defined(_WIN32)
    cases.push_back(
        {"serve-serial --help", "      or a fault of the display's bridge:", "      unplug=N "});
#endif
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.args + " / " + c.introduction);
        const CToolRun run = RunSim(c.args);
        ASSERT_EQ(run.nExit, 0) << run.out;
        const std::vector<std::string> lines = SplitLines(run.out);
        size_t nIntroductions = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            if (lines[k] != c.introduction)
                continue;
            ++nIntroductions;
            ASSERT_LT(k + 1, lines.size()) << "nothing follows the line";
            EXPECT_EQ(lines[k + 1].rfind(c.firstFault, 0), 0u) << lines[k + 1];
        }
        EXPECT_GE(nIntroductions, 1u) << run.out;
        // At the margin stand only the usage, the list of commands and sentences: no entry of
        // a list (a name, then its text in a column of its own), which would read as a
        // command there.
        for (const std::string& line : lines) {
            if (line.empty() || line.front() == ' ')
                continue;
            EXPECT_FALSE(Contains(line, "  ")) << line;
        }
    }
}

// What a command takes, its help names: each option here is named in the help and taken on
// the command line (the run then fails on a fault at its first call, exit 1, instead of being
// refused with exit 2).
TEST(VqdSimTool, EachCommandsHelpNamesWhatItTakes)
{
    struct CCase {
        const char* pszCommand;
        const char* pszNamed; // as the help names it
        const char* pszGiven; // as it is given
    };
    const CCase cases[] = {
        {"write-display", "--instant-flash", "--instant-flash"},
        {"write-display", "--slow-flash", "--slow-flash"},
        {"write-display", "--fast-link", "--fast-link"},
        {"write-display", "--rtt-us N", "--rtt-us 5"},
        {"write-display", "handshake-fail=N", "--fault handshake-fail=1"},
        {"write-fx3", "--speed super|high|full", "--speed high"},
        {"write-fx3", "--slow-flash", "--slow-flash"},
        {"write-fx3", "fx3-transfer=K", "--fault fx3-transfer=1:none"},
        {"write-fx3", "fx3-stuck=K", "--fault fx3-stuck=1"},
        {"write-fx3", "fx3-short=K", "--fault fx3-short=1"},
        {"write-fx3", "descriptor-bytes=HEX", "--fault descriptor-bytes=0902"},
        {"write-fx3", "no-usb-handle", "--fault descriptor"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszCommand) + " " + c.pszGiven);
        const CToolRun help = RunSim(std::string(c.pszCommand) + " --help");
        EXPECT_TRUE(Contains(help.out, c.pszNamed)) << help.out;
        const bool bFx3 = std::string(c.pszCommand) == "write-fx3";
        const CToolRun run = RunSim(std::string(c.pszCommand) + " " + c.pszGiven +
                                    (bFx3 ? " --fault no-usb-handle" : " --fault unplug=1"));
        EXPECT_EQ(run.nExit, 1) << run.out;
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
