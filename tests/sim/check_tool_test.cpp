/*
 * Runs the vqd-sim check subcommand as a separate program and judges it only by its exit code, its
 * printed text and the files it writes. Each flash state or fault chosen by options maps to one
 * exit code and one piece of expected text. A second test reads back the I2C transcript and the
 * JSON-lines log that the command writes on request.
 */
#include "tests/scratch_dir.h"
#include "tests/support/json_reader.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int nExit = -1;
    std::string out;
};

ToolRun RunCheck(const std::string& args)
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    ToolRun run;
    const std::string command =
        testsupport::ProgramPath(pszDir ? pszDir : "bin", "vqd-sim") + " check " + args + " 2>&1";
    run.nExit = testsupport::RunShellOutput(command, run.out);
    return run;
}

bool Has(const std::string& text, const char* pszPart)
{
    // A substring test: each expected text is only part of the output, such as one block's line
    // among several.
    return text.find(pszPart) != std::string::npos;
}

// The command's answer and exit code on each flash state it can set up, and its transcript.
TEST(CheckToolTest, AnswersEachFlashStateWithItsExitCode)
{
    // Exit codes seen here: 0 when the display holds the package, 1 when a block differs or the
    // handshake fails, and 3 when nothing was checked.
    const struct {
        const char* args;
        int nExit;
        const char* shown;
    } cases[] = {
        {"", 0, "The display holds the packaged firmware.\n"},
        {"--change-block 2", 1,
         "The display does not hold the packaged firmware: block 2 differs."},
        {"--flash erased", 1, "Block 6: differs\n"},
        {"--flash factory", 1, "Block 0: differs\n"},
        {"--flash erased --update-first", 0, "The display holds the packaged firmware.\n"},
        {"--flash erased --update-first --fault erase-stuck=2", 1,
         "Block 0: matches\nBlock 1: differs\n"},
        {"--fault no-monitor", 3, "nothing was checked"},
        {"--fault handshake-fail=100", 1, "could not be completed"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunCheck(c.args);
        EXPECT_EQ(run.nExit, c.nExit) << c.args << "\n" << run.out;
        EXPECT_TRUE(Has(run.out, c.shown)) << c.args << "\n" << run.out;
    }
}

TEST(CheckToolTest, TranscriptHoldsTheChecksumsAndNoCommandStart)
{
    const CScratchDir dir("vqd-check-tool");
    const std::string path = (dir.Path() / "i2c.txt").string();
    const ToolRun run = RunCheck("--transcript " + path);
    ASSERT_EQ(run.nExit, 0) << run.out;
    std::ifstream in(path);
    std::string line;
    int nChecksumReads = 0;
    while (std::getline(in, line)) {
        // Register 117 read back: one per block.
        nChecksumReads += line.rfind("S 94+ 75+ Sr 95+", 0) == 0;
        // The command register (96) is never written.
        EXPECT_NE(line.rfind("S 94+ 60+", 0), 0u) << line;
    }
    // Seven checksum reads, one for each of blocks 0 to 6 named in the first test.
    EXPECT_EQ(nChecksumReads, 7);

    // Its log line, appended once per run.
    const std::string log = (dir.Path() / "runs.jsonl").string();
    // Both runs append to one log, first with block 4 changed (exit 1) and then with the flash
    // unchanged (exit 0), so the file must hold exactly these two lines in that order.
    EXPECT_EQ(RunCheck("--change-block 4 --log " + log).nExit, 1);
    EXPECT_EQ(RunCheck("--log " + log).nExit, 0);
    std::ifstream logIn(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(logIn, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    const auto first = testsupport::CJsonReader::Parse(lines[0]);
    ASSERT_TRUE(first) << lines[0];
    EXPECT_EQ((*first)["action"].text, "check");
    EXPECT_EQ((*first)["outcome"].text, "differs");
    ASSERT_EQ((*first)["differing_blocks"].items.size(), 1u);
    EXPECT_EQ((*first)["differing_blocks"].items[0].number, 4);
    const auto second = testsupport::CJsonReader::Parse(lines[1]);
    ASSERT_TRUE(second) << lines[1];
    EXPECT_EQ((*second)["outcome"].text, "holds package");
    EXPECT_EQ((*second)["exit_code"].number, 0);
    // An unreadable flash image gives exit code 2, apart from 1 for a difference and 3 for nothing
    // checked.
    EXPECT_EQ(RunCheck("--flash /nonexistent/flash.bin").nExit, 2);
}

} // namespace
