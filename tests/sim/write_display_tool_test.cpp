/*
 * Runs the vqd-sim tool's write-display command as a child process and checks what it prints, its
 * exit status, the flash it dumps and the traces it writes. A fixture gives each test a file stem
 * in the temporary directory, built from the process id and the test's name. The runs with
 * --slow-flash and --fast-link are compared with a default run, for the same flash and for a
 * longer or shorter modelled time. The flash is also compared with the embedded image after
 * decryption.
 */
#include "images/data_info.h"
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"
#include "tests/support/bus_transcripts.h"
#include "tests/support/run_command.h"
#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exit status and the text of standard output and standard error together.
struct ToolRun {
    int nExit = -1;
    std::string out;
};

// VQD_BIN_DIR names the directory of the tool; without it, "bin" is used, relative to the current
// directory.
std::string BinDir()
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    return pszDir ? pszDir : "bin";
}

// The arguments go into the shell command exactly as given, after the command name. Because of
// 2>&1, error messages also end up in out.
ToolRun RunVqdSim(const std::string& args)
{
    ToolRun run;
    const std::string command =
        testsupport::ProgramPath(BinDir(), "vqd-sim") + " write-display " + args + " 2>&1";
    run.nExit = testsupport::RunShellOutput(command, run.out);
    return run;
}

// A file that cannot be opened yields an empty vector, because the stream fails and the iterator
// range is empty.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// CRC-16/MODBUS, to recognise a decrypted image by the checksum behind its body.
uint16_t Crc16(const uint8_t* p, size_t n)
{
    // Starts at 0xFFFF and uses the reflected polynomial 0xA001; for empty input the result is
    // 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

class WriteDisplayToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps the files of different tests in one process apart.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Other programs on the machine write into the same temporary directory.
        base = ::testing::TempDir() + "vqd_write_display_" +
               std::to_string(testsupport::ProcessId()) + "_" + name;
    }
    std::string base;
};

TEST_F(WriteDisplayToolTest, WritesTheEmbeddedImageAndDumpsWhatTheFlashHolds)
{
    const std::string trace = base + ".trace";
    const std::string dump = base + ".bin";
    const ToolRun run = RunVqdSim("--trace " + trace + " --dump-flash " + dump);
    ASSERT_EQ(run.nExit, 0) << run.out;
    // Progress rises in steps of about 7 percent.
    EXPECT_NE(run.out.find("Writing Firmware data[7%]\nWriting Firmware data[14%]\n"),
              std::string::npos);
    // After the last page, 100% is printed three times before the writer's result.
    EXPECT_NE(run.out.find("Writing Firmware data[85%]\nWriting Firmware data[100%]\n"
                           "Writing Firmware data[100%]\nWriting Firmware data[100%]\nresult 0\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("modelled wall time "), std::string::npos);

    const std::vector<uint8_t> flash = ReadBytes(dump);
    // 393216 bytes of body, which is six blocks of 65536, plus 16 more. The first two of these 16
    // hold the body's CRC, low byte first.
    ASSERT_EQ(flash.size(), 393232u);
    const uint16_t crc = Crc16(flash.data(), 393216);
    EXPECT_EQ(flash[393216], crc & 0xFF);
    EXPECT_EQ(flash[393217], crc >> 8);

    std::ifstream lines(trace);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    // The trace logs one line per driver call: it opens with "open 0" and closes with "close".
    ASSERT_GT(all.size(), 100000u);
    EXPECT_EQ(all[0], "open 0");
    auto has = [&](const std::string& line) {
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    EXPECT_TRUE(has("read 2 faaa"));
    EXPECT_TRUE(has("write 800003110000b98000012200"
                    "87")); // 0xB9 into register 96
    EXPECT_EQ(all.back(), "close");
}

TEST_F(WriteDisplayToolTest, ExitsWithTheResultOfTheWriterUnderAFault)
{
    // The expected exit status and text that must appear somewhere in the output.
    struct Case {
        const char* pszArgs;
        int nExit;
        const char* pszResult;
    };
    // Exit 1 carries a failing writer result, printed as "result N". Exit 2 means the command line
    // was refused before any write.
    const Case cases[] = {
        {"--fault input4-high", 1, "result 87\n"},
        {"--fault no-echo", 1, "result 4319\n"},
        {"--fault no-erase", 1, "result 87\n"},
        {"--fault erase-stuck=3 --rtt-us 1000", 1, "result 87\n"},
        {"--fault melt", 2, "unknown fault: melt"},
        {"--rtt-us fast", 2, "--rtt-us"},
        {"--image /nonexistent/image.img", 2, "cannot read image"},
        // Flags take no value, so what follows one is read as an option of its own.
        {"--slow-flash --no-such-flag", 2, "write-display: unknown option '--no-such-flag'"},
        {"--no-such-flag --slow-flash", 2, "write-display: unknown option '--no-such-flag'"},
        {"--slow-flash --rtt-us", 2, "--rtt-us needs 0 to 1000000"},
        {"--slow-flash --trace", 2, "'--trace' needs a value"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunVqdSim(c.pszArgs);
        EXPECT_EQ(run.nExit, c.nExit) << c.pszArgs << "\n" << run.out;
        EXPECT_NE(run.out.find(c.pszResult), std::string::npos) << c.pszArgs << "\n" << run.out;
    }
}

// The modelled wall time a run printed, in seconds; negative when it printed none.
double ModelledSeconds(const std::string& out)
{
    // strtod reads the number right after the label. For example, "modelled wall time 12.5" gives
    // 12.5. A label with no number after it gives 0.0.
    const std::string kLabel = "modelled wall time ";
    const size_t nAt = out.find(kLabel);
    return nAt == std::string::npos ? -1.0
                                    : std::strtod(out.c_str() + nAt + kLabel.size(), nullptr);
}

TEST_F(WriteDisplayToolTest, SlowFlashWritesTheSameFlashInLongerModelledTime)
{
    // Both runs dump the flash, so it can be checked that slow flash changes only the time.
    const ToolRun typical = RunVqdSim("--dump-flash " + base + "-typical.bin");
    const ToolRun slow = RunVqdSim("--slow-flash --dump-flash " + base + "-slow.bin");
    ASSERT_EQ(typical.nExit, 0) << typical.out;
    ASSERT_EQ(slow.nExit, 0) << slow.out;
    EXPECT_NE(slow.out.find("result 0\n"), std::string::npos) << slow.out;
    const std::vector<uint8_t> flash = ReadBytes(base + "-slow.bin");
    EXPECT_EQ(flash.size(), 393232u);
    EXPECT_TRUE(flash == ReadBytes(base + "-typical.bin"));

    // Each of the image's six whole blocks alone waits 2 s for its erase instead of 150 ms.
    const double fTypical = ModelledSeconds(typical.out);
    ASSERT_GT(fTypical, 0.0) << typical.out;
    // Each block waits 2 s instead of 0.15 s, which is 1.85 s more. For six blocks the slow run
    // must be at least 11.1 s longer.
    EXPECT_GT(ModelledSeconds(slow.out), fTypical + 6 * 1.85) << slow.out;
    std::remove((base + "-typical.bin").c_str());
    std::remove((base + "-slow.bin").c_str());
}

} // namespace

namespace {

// The embedded display image as the flash must hold it: every byte decrypted.
std::vector<uint8_t> DecryptedEmbeddedImage()
{
    // The size is taken from the found handle, not the loaded one. If decryption fails, the result
    // is an empty vector, so the size check below fails instead of the comparison.
    IResourceSource& resources = EmbeddedResources();
    const ResourceHandle hFound = resources.Find(kFirmwareResourceType, kDispFwImageResourceId);
    const ResourceHandle hLoaded = resources.Load(hFound);
    const uint8_t* p = resources.Lock(hLoaded);
    const size_t nSize = resources.Size(hFound);
    std::vector<uint8_t> plain(nSize);
    int32_t nLength = static_cast<int32_t>(nSize);
    const bool bOk = DecryptImage(p, nLength, plain.data(), ::testing::TempDir() + "Status.log");
    resources.Free(hLoaded);
    return bOk ? plain : std::vector<uint8_t>{};
}

TEST_F(WriteDisplayToolTest, FastLinkWritesTheImageWithTheSameBusTrafficInFewerTransfers)
{
    // Same image, written once with --fast-link and once with the default link, each with a bus
    // trace. Only the fast run also keeps a driver trace.
    const ToolRun fast = RunVqdSim("--fast-link --trace " + base + "-fast.trace --dump-flash " +
                                   base + "-fast.bin --bus-trace " + base + "-fast.bus");
    const ToolRun exact =
        RunVqdSim("--dump-flash " + base + "-exact.bin --bus-trace " + base + "-exact.bus");
    ASSERT_EQ(fast.nExit, 0) << fast.out;
    ASSERT_EQ(exact.nExit, 0) << exact.out;

    const std::vector<uint8_t> plain = DecryptedEmbeddedImage();
    ASSERT_EQ(plain.size(), 393232u);
    EXPECT_TRUE(ReadBytes(base + "-fast.bin") == plain);
    EXPECT_TRUE(ReadBytes(base + "-exact.bin") == plain);

    // One transaction per line: a page's burst is the address, the data port and 256 bytes,
    // each acknowledged.
    const std::vector<std::string> fastBus = ReadLines(base + "-fast.bus");
    const std::vector<std::string> exactBus = ReadLines(base + "-exact.bus");
    ASSERT_FALSE(fastBus.empty());
    EXPECT_EQ(fastBus.front(), "S 94+ 6F+ 80+ P"); // the handshake's request
    // A full page line is the 10 characters "S 94+ 70+ ", 4 characters per byte for 256 bytes, and
    // "P". That makes 1035 characters, and 1537 such lines are expected.
    EXPECT_EQ(std::count_if(fastBus.begin(), fastBus.end(),
                            [](const std::string& line) {
                                return line.rfind("S 94+ 70+ ", 0) == 0 &&
                                       line.size() == 10 + 256 * 4 + 1;
                            }),
              6 * 256 + 1);
    // Once WithoutPollReads has removed the poll reads, both runs must show the same bus traffic
    // line for line.
    EXPECT_TRUE(WithoutPollReads(fastBus) == WithoutPollReads(exactBus));

    // The D2XX trace: a page is one write of its whole stream, its acknowledges one read.
    const std::vector<std::string> calls = ReadLines(base + "-fast.trace");
    // The default run's driver trace has more than 100000 lines, so fewer than 30000 shows pages
    // sent as whole writes.
    EXPECT_LT(calls.size(), 30000u);
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& line) {
        return line.rfind("read 258 ", 0) == 0 || line.rfind("read 261 ", 0) == 0;
    }));
    // The fast link must model less than a third of the default run's time.
    EXPECT_LT(ModelledSeconds(fast.out) * 3, ModelledSeconds(exact.out)) << fast.out;
    for (const char* pszSuffix :
         {"-fast.trace", "-fast.bin", "-fast.bus", "-exact.bin", "-exact.bus"})
        std::remove((base + pszSuffix).c_str());
}

} // namespace
