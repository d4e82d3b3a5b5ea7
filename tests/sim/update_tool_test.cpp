#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct ToolRun {
    int nExit = -1;
    std::string out;
};

ToolRun RunUpdate(const std::string& args)
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    ToolRun run;
    const std::string command =
        testsupport::ProgramPath(pszDir ? pszDir : "bin", "vqd-sim") + " update " + args + " 2>&1";
    run.nExit = testsupport::RunShellOutput(command, run.out);
    return run;
}

// A display whose flash takes the longest its datasheet allows is updated at the default 125 us
// per round trip: every erase outlasts the reads of its poll.
TEST(UpdateToolTest, SlowFlashDisplayIsUpdated)
{
    const ToolRun run = RunUpdate("--slow-flash");
    EXPECT_EQ(run.nExit, 0) << run.out;
    EXPECT_NE(run.out.find("Update succeeded."), std::string::npos) << run.out;
}

} // namespace
