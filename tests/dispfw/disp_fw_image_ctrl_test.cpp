/*
 * Drives CDispFwImageCtrl against a simulated bridge and display flash, checking the result code,
 * the whole sequence of progress percentages, what lands in flash and whether the channel ends
 * closed. WriteRun builds a fresh simulated display preloaded with an older image and performs one
 * write. The parameterised failure table injects bridge faults parsed from text, and a separate
 * test requests a stop from inside the D2XX layer at a chosen call number to see that nothing
 * further reaches the device. The other tests cover unencrypted images, the input 5 check limit,
 * size limits and writing without a progress bar.
 */
#include "core/run_stop.h"
#include "dispfw/disp_fw_image_ctrl.h"
#include "images/image_decrypt.h"
#include "tests/dispfw/counting_d2xx.h"
#include "tests/dispfw/sim_link_fixture.h"
#include "tests/dispfw/test_images.h"
#include "tests/scratch_dir.h"
#include "tests/support/reference_aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

struct Report {
    float fPercent;
    std::wstring caption;
};

// Keeps every SetProgress call in order, so tests compare the full sequence and not only the last
// value.
class CRecordingProgress final : public IProgressBarCtrl {
public:
    void SetProgress(float fPercent, const wchar_t* pszCaption) override
    {
        // Building a std::wstring from the caption needs a non-null pointer.
        reports.push_back({fPercent, pszCaption});
    }
    std::vector<float> Percents() const
    {
        std::vector<float> percents;
        for (const Report& r : reports)
            percents.push_back(r.fPercent);
        return percents;
    }
    std::vector<Report> reports;
};

// One write on a fresh simulated display whose flash holds an older image.
struct WriteRun {
    explicit WriteRun(const SimBridgeOptions& options = {}) : sim(options)
    {
        // 8 * 65536 bytes of pattern 99; FlashUntouched compares against the same pattern, so any
        // change to these eight blocks shows.
        const std::vector<uint8_t> old = Pattern(8 * 65536, 99);
        sim.bridge.Flash().Preload(0, old.data(), static_cast<uint32_t>(old.size()));
    }
    uint32_t Write(const std::vector<uint8_t>& image, bool bEncrypted,
                   LastOsErrorFn pfnLastOsError = nullptr, uint64_t nCount = UINT64_MAX)
    {
        // UINT64_MAX means the image's own size; any other count lets a test pass a size that does
        // not match the buffer, as the size-limit test does.
        nSize = nCount == UINT64_MAX ? image.size() : nCount;
        CDispFwImageCtrl writer(sim.link, sim.hFtdi, &progress, 0, bEncrypted ? 1 : 0, statusLog,
                                pfnLastOsError);
        // Write takes the size by pointer, and nSize is kept so tests can see what it holds
        // afterwards.
        const uint32_t nResult = writer.Write(image.data(), &nSize);
        // Read while the writer is still alive; it is destroyed at the end of this function.
        bChannelClosed = writer.ChannelClosed();
        return nResult;
    }
    bool FlashHolds(const std::vector<uint8_t>& bytes) const
    {
        // Compares only the first bytes.size() bytes of flash.
        return std::memcmp(sim.bridge.Flash().Data(), bytes.data(), bytes.size()) == 0;
    }
    bool FlashUntouched() const
    {
        const std::vector<uint8_t> old = Pattern(8 * 65536, 99);
        // Untouched means no erase at all and the preloaded pattern still in place.
        return sim.bridge.Flash().EraseCount() == 0 && FlashHolds(old);
    }
    size_t PinReads() const
    {
        const std::vector<std::string> lines = sim.Lines();
        // The input 5 test counts one of these lines per status pin check.
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), "write 81"));
    }
    bool StatusLogWritten() const { return std::filesystem::exists(statusLog); }
    SimLinkFixture sim;
    CRecordingProgress progress;
    CScratchDir dir{"vqd-dispfw"};
    const std::filesystem::path statusLog = dir / "Status.log";
    uint64_t nSize = 0;
    bool bChannelClosed = false; // as the writer says
};

// 393232 bytes is six blocks of 65536 plus a 16-byte seventh. The expected values fit half a
// block's whole-percent share up front (14 / 2 = 7), then 100 * k / 7 truncated after each block k
// (14, 28, 42, 57, 71, 85, 100), then two more reports of 100.
TEST(DispFwImageCtrlTest, SevenBlockImageReportsTheShippedProgressAndLandsWhole)
{
    const StoredImage image = MakeStoredImage(6);
    ASSERT_EQ(image.stored.size(), 393232u);
    WriteRun run;

    EXPECT_EQ(run.Write(image.stored, true), 0u);

    EXPECT_EQ(run.progress.Percents(),
              (std::vector<float>{7, 14, 28, 42, 57, 71, 85, 100, 100, 100}));
    for (const Report& r : run.progress.reports)
        EXPECT_EQ(r.caption, L"Writing Firmware data");
    // The whole decrypted buffer: body, the two CRC bytes and the filler.
    EXPECT_TRUE(run.FlashHolds(image.plain));
    EXPECT_EQ(run.sim.bridge.Flash().At(393232), 0xFF);
    // Each full block of 65536 bytes takes 256 pages of 256 bytes; the 16-byte tail takes one
    // more.
    EXPECT_EQ(run.sim.bridge.Engine().PagesProgrammed(), 6u * 256u + 1u);
    EXPECT_EQ(run.nSize, 393232u);
    // Flash protected again, access closed, and the channel closed.
    EXPECT_TRUE(run.sim.bridge.Flash().IsProtected());
    EXPECT_EQ(run.sim.bridge.Engine().Reg(238), 0x02);
    EXPECT_EQ(run.sim.bridge.Engine().BankedReg(0xFE, 0x24), 1);
    EXPECT_EQ(run.sim.bridge.Engine().BankedReg(0xFE, 0x28), 0);
    EXPECT_FALSE(run.sim.bridge.IsOpen(0));
    EXPECT_TRUE(run.bChannelClosed);
    EXPECT_EQ(run.sim.Lines().back(), "close");
}

// Passed as the OS last-error function so the LastOsErrorIsReturned row can see 31 returned where
// the same fault otherwise gives 87.
uint32_t LastErrorIs31()
{
    return 31;
}

// One row of the failure table: fault texts for ParseBridgeFault, whether to flip a bit of the
// stored image, the expected result, progress, flash and channel state, and an optional last-error
// function.
struct Failure {
    const char* pszName;
    std::vector<const char*> faults;
    bool bCorruptImage;
    uint32_t nResult;
    std::vector<float> progress;
    bool bFlashUntouched;
    bool bChannelClosed;
    LastOsErrorFn pfnLastOsError = nullptr;
};

class DispFwImageCtrlFailureTest : public ::testing::TestWithParam<Failure> {};

TEST_P(DispFwImageCtrlFailureTest, EndsWithItsCodeAndItsProgress)
{
    const Failure& c = GetParam();
    SimBridgeOptions options;
    std::string error;
    for (const char* faultText : c.faults)
        ASSERT_TRUE(ParseBridgeFault(faultText, options, error)) << error;
    StoredImage image = MakeStoredImage(2);
    if (c.bCorruptImage)
        image.stored[1000] ^= 0x01;
    WriteRun run(options);

    EXPECT_EQ(run.Write(image.stored, true, c.pfnLastOsError), c.nResult);
    EXPECT_EQ(run.progress.Percents(), c.progress);
    EXPECT_EQ(run.FlashUntouched(), c.bFlashUntouched);
    // The simulator's view of the channel and the writer's own report must agree.
    EXPECT_EQ(!run.sim.bridge.IsOpen(0), c.bChannelClosed);
    EXPECT_EQ(run.bChannelClosed, c.bChannelClosed) << "the writer tells what it did";
    // Only an image that did not decrypt and check leaves a record, where it was told to.
    EXPECT_EQ(run.StatusLogWritten(), c.bCorruptImage);
    // Whatever failed, a display that can still hear the host is not left open to it.
    if (options.faults.nUnplugAtCall == 0) {
        EXPECT_NE(run.sim.bridge.Engine().Reg(238), 0x04);
    }
    // No fault keeps the writer for long: a normal write of this image takes about a minute of
    // modelled time, and the slowest failure waits one read limit on top of its work.
    EXPECT_LT(run.sim.clock.Now(), std::chrono::seconds(120));
}

// Three blocks: 16 percent up front, then 33, 66, 100 as blocks finish.
INSTANTIATE_TEST_SUITE_P(
    Rows, DispFwImageCtrlFailureTest,
    ::testing::Values(Failure{"LinkDoesNotComeUp", {"no-echo"}, false, 4319, {}, true, false},
                      Failure{"ImageDoesNotDecrypt", {}, true, 8, {}, true, true},
                      Failure{"StatusInput4High", {"input4-high"}, false, 87, {16, 0}, true, true},
                      Failure{
                          "PrepareFails", {"handshake-fail=10"}, false, 87, {16, 0}, true, true},
                      Failure{"SecondBlockFailsVerification",
                              {"bad-checksum=6"},
                              false,
                              87,
                              {16, 33, 0, 0},
                              false,
                              true},
                      Failure{"StatusInput5StaysLow",
                              {"input5-never"},
                              false,
                              87,
                              {16, 33, 66, 100, 100, 0},
                              false,
                              true},
                      Failure{"LastOsErrorIsReturned",
                              {"input4-high"},
                              false,
                              31,
                              {16, 0},
                              true,
                              true,
                              &LastErrorIs31},
                      Failure{"ChipFallsSilentDuringTheFirstBlock",
                              {"silent=3000"},
                              false,
                              87,
                              {16, 0, 0},
                              false,
                              true},
                      Failure{"UnpluggedDuringTheSecondBlock",
                              {"unplug=200000"},
                              false,
                              87,
                              {16, 33, 0, 0},
                              false,
                              true}),
    [](const auto& info) { return std::string(info.param.pszName); });

// The run on the writer's thread is stopped while its k-th D2XX call is under way: that call
// is the last that reaches the channel, whatever the writer was doing, and it leaves the
// channel open for its owner and reports nothing more.
TEST(DispFwImageCtrlTest, StoppedRunMakesNoFurtherDeviceCallAndLeavesTheChannelOpen)
{
    // Each case gives where the stop lands, the link mode, the 1-based D2XX call number at which
    // the stop is requested, and the result the writer returns then.
    const struct {
        const char* pszWhere;
        ELinkMode mode;
        uint64_t nStopAtCall;
        uint32_t nResult;
    } cases[] = {
        // Stopped before the link came up: the writer's code for a link that did not.
        {"link start-up", ELinkMode::kExact, 3, 4319},
        {"echo poll", ELinkMode::kExact, 12, 4319},
        {"opening flash access", ELinkMode::kExact, 40, 995},
        {"second block", ELinkMode::kExact, 150000, 995},
        {"third block", ELinkMode::kExact, 250000, 995},
        // The fast link comes up as the exact one does; a block is some 800 calls on it.
        {"fast link start-up", ELinkMode::kFast, 3, 4319},
        {"fast link, opening flash access", ELinkMode::kFast, 40, 995},
        {"fast link, first block", ELinkMode::kFast, 500, 995},
        {"fast link, second block", ELinkMode::kFast, 1200, 995},
    };
    const StoredImage image = MakeStoredImage(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhere);
        SimLinkFixture sim;
        // Wraps the bridge so every D2XX call is numbered and the hook below runs before the call
        // goes on.
        CCountingD2xx d2xx(sim.bridge);
        CMpsseLink link(d2xx, sim.clock);
        link.SetMode(c.mode);
        std::stop_source stop;
        size_t nReportsAtStop = 0;
        CRecordingProgress progress;
        // Runs before the call is passed on, so call nStopAtCall still reaches the bridge; the
        // report count is taken at that moment so later reports can be detected.
        d2xx.beforeCall = [&](uint64_t nCall) {
            if (nCall == c.nStopAtCall) {
                nReportsAtStop = progress.reports.size();
                stop.request_stop();
            }
        };
        // The writer is not handed the token; it reaches it through this scope on the current
        // thread.
        const CRunStopScope scope(stop.get_token());
        // An empty status log path, so no record is written anywhere.
        CDispFwImageCtrl writer(link, sim.hFtdi, &progress, 0, 1, std::filesystem::path());
        const uint64_t nSize = image.stored.size();

        EXPECT_EQ(writer.Write(image.stored.data(), &nSize), c.nResult);

        ASSERT_TRUE(stop.stop_requested()) << "the write ended before the stop";
        // The count stops exactly at the stopping call: no later call reached the channel.
        EXPECT_EQ(d2xx.Calls(), c.nStopAtCall);
        EXPECT_EQ(progress.reports.size(), nReportsAtStop);
        // A stopped run leaves closing the channel to its owner.
        EXPECT_FALSE(writer.ChannelClosed());
        EXPECT_TRUE(sim.bridge.IsOpen(0));
    }
}

TEST(DispFwImageCtrlTest, UnencryptedImagesAreProgrammedAsPassedIn)
{
    struct Case {
        size_t nSize;
        std::vector<float> progress;
    };
    // 65537 bytes is two blocks, the second holding one byte; 131072 is exactly two; both give 50
    // / 2 = 25 up front, then 50 and 100.
    for (const Case& c :
         {Case{65537, {25, 50, 100, 100, 100}}, Case{131072, {25, 50, 100, 100, 100}}}) {
        // Random bytes: were they decrypted and checked, the write would fail with 8.
        const std::vector<uint8_t> image = Pattern(c.nSize, 3);
        WriteRun run;
        EXPECT_EQ(run.Write(image, false), 0u) << c.nSize;
        EXPECT_EQ(run.progress.Percents(), c.progress) << c.nSize;
        EXPECT_TRUE(run.FlashHolds(image)) << c.nSize;
        // Only an image that ends inside a block has a byte after it within its last block to
        // check.
        if (c.nSize % 65536 != 0) {
            EXPECT_EQ(run.sim.bridge.Flash().At(static_cast<uint32_t>(c.nSize)), 0xFF);
        }
    }
}

TEST(DispFwImageCtrlTest, StatusInput5HighByTheNinthCheckIsSuccessButNotAfterIt)
{
    struct Case {
        const char* pszDelay;
        uint32_t nResult;
    };
    // With a delay of 760 input 5 is high by the ninth and last check, so the write succeeds; with
    // 900 it is still low, so the write fails with 87.
    for (const Case& c : {Case{"input5-delay=760", 0}, Case{"input5-delay=900", 87}}) {
        const std::vector<uint8_t> image = Pattern(16, 4);
        WriteRun run(WithFaults({c.pszDelay}));
        EXPECT_EQ(run.Write(image, false), c.nResult) << c.pszDelay;
        // One look at input 4, nine at input 5.
        EXPECT_EQ(run.PinReads(), 10u) << c.pszDelay;
        // The last report is 100 on success and 0 on failure.
        EXPECT_EQ(run.progress.Percents().back(), c.nResult == 0 ? 100.0f : 0.0f);
    }
}

TEST(DispFwImageCtrlTest, EmptyOrOversizedImageIsAnInvalidParameterAndTouchesNoFlash)
{
    const std::vector<uint8_t> image = Pattern(16, 5);
    // An empty image and two oversized counts; each must be rejected with 87 before any progress
    // report, flash access or channel open, leaving nSize as passed in.
    for (const uint64_t nCount : {uint64_t{0}, uint64_t{16 * 1024 * 1024 + 1}, uint64_t{1} << 32}) {
        for (const bool bEncrypted : {false, true}) {
            WriteRun run;
            EXPECT_EQ(run.Write(image, bEncrypted, nullptr, nCount), 87u) << nCount;
            EXPECT_TRUE(run.progress.reports.empty());
            EXPECT_TRUE(run.FlashUntouched());
            EXPECT_FALSE(run.sim.bridge.IsOpen(0));
            EXPECT_EQ(run.nSize, nCount);
        }
    }
}

TEST(DispFwImageCtrlTest, MoreThanFiftyBlocksStartAtZeroPercent)
{
    // 51 blocks: 100 / 51 is 1 in whole percent, and half of that is 0, so the first report is 0;
    // input4-high then fails the write at once, which reports 0 again.
    const std::vector<uint8_t> image(51 * 65536, 0x5A);
    WriteRun run(WithFaults({"input4-high"}));
    EXPECT_EQ(run.Write(image, false), 87u);
    EXPECT_EQ(run.progress.Percents(), (std::vector<float>{0, 0}));
}

TEST(DispFwImageCtrlTest, WorksWithoutAProgressBarAndReadDoesNothing)
{
    const std::vector<uint8_t> image = Pattern(300, 6);
    SimLinkFixture sim;
    // No progress bar, and 0 for the encryption flag as WriteRun passes for a plain image.
    CDispFwImageCtrl writer(sim.link, sim.hFtdi, nullptr, 0, 0, std::filesystem::path());
    const uint64_t nSize = image.size();
    EXPECT_EQ(writer.Write(image.data(), &nSize), 0u);
    EXPECT_EQ(std::memcmp(sim.bridge.Flash().Data(), image.data(), image.size()), 0);
    // Read returns 0 and leaves the buffer as it was.
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(writer.Read(buffer, &nSize), 0u);
    EXPECT_EQ(buffer[0], 1);
}

} // namespace
