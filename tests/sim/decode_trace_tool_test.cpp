// vqd-sim decode-trace: a D2XX trace read back as the MPSSE commands of its writes.
#include "tests/support/run_command.h"
#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int nExit = -1;
    std::string out; // standard output and standard error together
};

// The program lives under VQD_BIN_DIR, or under bin relative to the working directory when that
// variable is unset.
std::string VqdSim()
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    return testsupport::ProgramPath(pszDir ? pszDir : "bin", "vqd-sim");
}

ToolRun RunSim(const std::string& args)
{
    ToolRun run;
    // The 2>&1 comes after the caller's arguments, so a caller that sends standard output to a
    // file inside args sends standard error to that same file.
    run.nExit = testsupport::RunShellOutput(VqdSim() + " " + args + " 2>&1", run.out);
    return run;
}

class DecodeTraceToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent runs of this test program apart, and the test name keeps
        // the tests within one run apart.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Other programs on the machine write into the same temporary directory.
        base = ::testing::TempDir() + "vqd_decode_trace_" +
               std::to_string(testsupport::ProcessId()) + "_" + name;
    }
    void TearDown() override
    {
        // Removes every file a test may have made; removing one that was never made fails, and
        // that result is not checked.
        for (const char* pszSuffix : {".trace", ".decoded", ".err"})
            std::remove((base + pszSuffix).c_str());
    }
    std::string WriteTrace(const std::string& text)
    {
        const std::string path = base + ".trace";
        // Binary mode, so the trace is written byte for byte with no newline translation.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string base;
};

TEST_F(DecodeTraceToolTest, WritesAreDecodedOnlyWhileTheChannelIsInMpsseMode)
{
    // Only writes made while the last successful set-bit-mode chose mode 0x02 are decoded. Writes
    // are not decoded before any mode is set, after mode 0x00, after a set-bit-mode with a nonzero
    // status, or after close. A nonzero status on the write itself does not stop its decoding.
    const std::string path = WriteTrace("open 0\n"
                                        "write aa\n"
                                        "set-bit-mode 0x00 0x00\n"
                                        "write 87\n"
                                        "set-bit-mode 0x00 0x02\n"
                                        "write 8a800313 status=4\n"
                                        "read 2 faaa\n"
                                        "write 1101\n"
                                        "set-bit-mode 0x00 0x02 status=4\n"
                                        "write 87\n"
                                        "set-bit-mode 0x00 0x02\n"
                                        "close\n"
                                        "write 87\n");
    const ToolRun run = RunSim("decode-trace " + testsupport::Quote(path));
    ASSERT_EQ(run.nExit, 0) << run.out;
    // Every trace line is echoed unchanged, and each decoded command is indented four spaces under
    // its write. Write 1101 stops inside a command, so it is reported as cut, with the bytes it
    // had and the fewest the command needs.
    const std::vector<std::string> expected = {"open 0",
                                               "write aa",
                                               "set-bit-mode 0x00 0x00",
                                               "write 87",
                                               "set-bit-mode 0x00 0x02",
                                               "write 8a800313 status=4",
                                               "    divide-by-5-off",
                                               "    set-low-byte value=0x03 direction=0x13",
                                               "read 2 faaa",
                                               "write 1101",
                                               "    cut shift-out: 2 of at least 3 bytes",
                                               "set-bit-mode 0x00 0x02 status=4",
                                               "write 87",
                                               "set-bit-mode 0x00 0x02",
                                               "close",
                                               "write 87"};
    EXPECT_EQ(SplitLines(run.out), expected);
}

TEST_F(DecodeTraceToolTest, BadInputIsOneLineAndExitTwo)
{
    struct CCase {
        const char* pszName;
        const char* pszTrace; // null: no file at all
        const char* pszError;
    };
    const CCase cases[] = {
        {"MissingFile", nullptr, "vqd-sim decode-trace: cannot read "},
        {"NotHex", "set-bit-mode 0x00 0x02\nwrite 8g\n", ".trace:2: malformed hex in a write"},
        {"OddDigits", "write 870\n", ".trace:1: malformed hex in a write"},
        {"TextAfterTheBytes", "write 87 now\n", ".trace:1: malformed hex in a write"},
        {"BadStatus", "write 87 status=x\n", ".trace:1: malformed hex in a write"},
        {"BadBitMode", "open 0\nset-bit-mode 0x00\n", ".trace:2: malformed set-bit-mode"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Deleted first, so MissingFile finds no file and no case sees the trace of the case
        // before it.
        std::remove((base + ".trace").c_str());
        const std::string path = c.pszTrace ? WriteTrace(c.pszTrace) : base + ".trace";
        // The lines before a bad one may have gone out; the error stands alone on its own stream.
        std::string ignored;
        // Standard output and standard error go to separate files so that only the error stream is
        // checked; anything decoded before the bad line lands in the other file and is ignored.
        const int nExit = testsupport::RunShellOutput(
            VqdSim() + " decode-trace " + testsupport::Quote(path) + " >" +
                testsupport::Quote(base + ".decoded") + " 2>" + testsupport::Quote(base + ".err"),
            ignored);
        std::ifstream errFile(base + ".err", std::ios::binary);
        const std::string errors{std::istreambuf_iterator<char>(errFile), {}};
        EXPECT_EQ(nExit, 2) << errors;
        const std::vector<std::string> lines = SplitLines(errors);
        ASSERT_EQ(lines.size(), 1u) << errors;
        EXPECT_NE(lines[0].find(c.pszError), std::string::npos) << errors;
    }
    // No file, two files, or an option in place of a file all get the same single usage line and
    // exit code 2.
    for (const char* pszArgs : {"decode-trace", "decode-trace a b", "decode-trace --fast"}) {
        SCOPED_TRACE(pszArgs);
        const ToolRun run = RunSim(pszArgs);
        EXPECT_EQ(run.nExit, 2) << run.out;
        EXPECT_EQ(SplitLines(run.out), std::vector<std::string>{"vqd-sim decode-trace: takes one "
                                                                "trace FILE"});
    }
}

// The trace of a whole simulated update, in either link mode, is commands the decoder knows
// from end to end, and with the decoded lines taken out it is the trace as it was.
TEST_F(DecodeTraceToolTest, AWholeUpdatesTraceDecodesWithNothingUnknownOrCut)
{
    // Runs once with the default link mode and once with --fast-link.
    for (const char* pszMode : {"", " --fast-link"}) {
        SCOPED_TRACE(pszMode);
        const std::string trace = base + ".trace";
        const std::string decoded = base + ".decoded";
        const ToolRun update =
            RunSim(std::string("update") + pszMode + " --trace " + testsupport::Quote(trace));
        ASSERT_EQ(update.nExit, 0) << update.out;
        const ToolRun decode = RunSim("decode-trace " + testsupport::Quote(trace) + " >" +
                                      testsupport::Quote(decoded));
        ASSERT_EQ(decode.nExit, 0) << decode.out;

        std::ifstream traced(trace, std::ios::binary);
        std::ifstream read(decoded, std::ios::binary);
        std::string tracedLine;
        size_t nCommands = 0;
        size_t nSyncs = 0;
        size_t nShifts = 0;
        // Indented lines are decoded commands, which are counted and checked for unknown or cut
        // ones. Every other line must equal the next trace line in order, so the output with the
        // indented lines removed is the trace itself.
        for (std::string line; std::getline(read, line);) {
            // A carriage return left by getline is dropped before the line is compared.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind("    ", 0) == 0) {
                ++nCommands;
                ASSERT_NE(line.rfind("    unknown", 0), 0u) << line;
                ASSERT_NE(line.rfind("    cut", 0), 0u) << line;
                nSyncs += line.rfind("    sync ", 0) == 0;
                nShifts += line.rfind("    shift-", 0) == 0;
                continue;
            }
            ASSERT_TRUE(std::getline(traced, tracedLine));
            ASSERT_EQ(line, tracedLine);
        }
        // A trace line left over means the decoded output ended before the trace did.
        EXPECT_FALSE(std::getline(traced, tracedLine)) << "the decoding stopped early";
        EXPECT_EQ(nSyncs, 2u) << "the link starts once, with its two sync opcodes";
        EXPECT_GT(nShifts, 1000u);
        EXPECT_GT(nCommands, nShifts);
    }
}

} // namespace
