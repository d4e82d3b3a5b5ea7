/*
 * Tests drive a simulated display (its flash engine and NOR flash) through CDispFlashCtrl and the
 * free flash-programming functions, over a link raised with InitLink. FlashDisplay seeds all four
 * 64 KiB blocks with a fixed pattern, so a test can tell erased, programmed and untouched bytes
 * apart. Most tests call Prepare before anything else touches the flash. They then judge the
 * outcome by the engine's counters (handshakes, pages programmed, checksum runs, refused commands)
 * and by the flash contents. Faults and timings come in through SimBridgeOptions.
 */
#include "dispfw/disp_flash_ctrl.h"
#include "dispfw/flash_programming.h"
#include "dispfw/i2c_registers.h"
#include "tests/dispfw/sim_link_fixture.h"
#include "tests/dispfw/test_images.h"
#include "wire/engine_registers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

namespace {

// A display whose flash holds an older image, with the link up.
struct FlashDisplay {
    // The flash is seeded before the link comes up. init keeps InitLink's result, and each test
    // asserts it is 0 before going on.
    explicit FlashDisplay(const SimBridgeOptions& options = {}) : sim(options)
    {
        // Tests later rebuild Pattern(4 * 65536, 99) to compare untouched regions, so they rely on
        // Pattern giving the same bytes for the same arguments.
        const std::vector<uint8_t> old = Pattern(4 * 65536, 99);
        sim.bridge.Flash().Preload(0, old.data(), static_cast<uint32_t>(old.size()));
        init = sim.link.InitLink();
    }
    SimLinkFixture sim;
    uint32_t init = 0;
    // Member order matters here: hFtdi is initialised from sim, and flash takes hFtdi's address,
    // so hFtdi must stay declared after sim and before flash.
    D2xxHandle hFtdi = sim.hFtdi;
    CDispFlashCtrl flash{sim.link, &hFtdi};
    CFlashEngine& Engine() { return sim.bridge.Engine(); }
    CNorFlash& Nor() { return sim.bridge.Flash(); }
};

TEST(Crc8Test, MatchesTheCataloguedSmbusValues)
{
    struct Case {
        std::vector<uint8_t> data;
        uint8_t crc;
    };
    const std::vector<uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Case cases[] = {
        {{}, 0x00},
        {digits, 0xF4},
        {{'a', 'b', 'c'}, 0x5F},
        {std::vector<uint8_t>(65536, 0xFF), 0xDE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc8(c.data.data(), static_cast<int32_t>(c.data.size())), c.crc);
    // A negative length is expected to give 0x00, the same as the empty input.
    EXPECT_EQ(Crc8(digits.data(), -1), 0x00);
}

// Prepare makes exactly one handshake request and opens flash access. It clears the flash status
// to 0x00, which lifts protection, and leaves three banked registers and seven plain registers at
// the listed values.
TEST(FlashProgrammingTest, PrepareOpensFlashAccessAndUnprotectsTheFlash)
{
    FlashDisplay d;
    ASSERT_EQ(d.init, 0u);
    ASSERT_TRUE(d.Nor().IsProtected());
    EXPECT_TRUE(d.flash.Prepare());
    EXPECT_EQ(d.Engine().HandshakeRequests(), 1u);
    EXPECT_TRUE(d.Engine().IsAccessOpen());
    EXPECT_FALSE(d.Nor().IsProtected());
    EXPECT_EQ(d.Nor().Status(), 0x00);
    EXPECT_EQ(d.Engine().BankedReg(0x06, 0xA0), 0x74);
    EXPECT_EQ(d.Engine().BankedReg(0x10, 0x36), 1);
    EXPECT_EQ(d.Engine().BankedReg(0xFE, 0x26), 1);
    // Each pair is a register and the value Prepare leaves in it. The streamed number names the
    // register when a check fails.
    const uint8_t config[][2] = {{106, 0x03}, {107, 0x0B}, {108, 0x00}, {98, 0x06},
                                 {99, 0x50},  {237, 0x88}, {238, 0x04}};
    for (const auto& reg : config)
        EXPECT_EQ(d.Engine().Reg(reg[0]), reg[1]) << int(reg[0]);
}

TEST(FlashProgrammingTest, HandshakeOnTheTenthAttemptLetsPrepareGoOnButTenFailuresEndIt)
{
    struct Case {
        const char* pszFault;
        bool bPrepared;
    };
    // The fault fails the first N handshakes. Both cases stop at ten requests: with nine failures
    // the tenth succeeds, and with ten Prepare gives up.
    for (const Case& c : {Case{"handshake-fail=9", true}, Case{"handshake-fail=10", false}}) {
        FlashDisplay d(WithFaults({c.pszFault}));
        ASSERT_EQ(d.init, 0u);
        EXPECT_EQ(d.flash.Prepare(), c.bPrepared) << c.pszFault;
        EXPECT_EQ(d.Engine().HandshakeRequests(), 10u);
        EXPECT_EQ(d.Engine().IsAccessOpen(), c.bPrepared);
        // Without a handshake nothing else is written: the flash stays protected.
        EXPECT_EQ(d.Nor().IsProtected(), !c.bPrepared);
    }
}

// The engine runs flash commands only after the whole set-up of Prepare since the last
// handshake: a host that skips a step, or sets up before it asks the engine to attend, or
// reopens flash access without a new handshake, has its status write, erase and checksum
// refused, and the flash keeps what it held.
TEST(FlashProgrammingTest, FlashCommandsAreRefusedUntilTheSetUpIsComplete)
{
    // setUp replaces Prepare with a hand-run subset or reordering of its steps. bRuns says whether
    // the engine should then accept flash commands.
    struct Case {
        const char* pszName;
        void (*setUp)(CDispFlashCtrl& flash, CMpsseLink& link);
        bool bRuns;
    };
    const Case cases[] = {
        {"PrepareAsTheHostDoes", [](CDispFlashCtrl& f, CMpsseLink&) { f.Prepare(); }, true},
        {"NoHandshake",
         [](CDispFlashCtrl&, CMpsseLink& link) {
             ConfigureBridge(link);
             SetBankedPair(link, kPairFlashAccess, 1);
         },
         false},
        {"OnlyFlashAccessOpened",
         [](CDispFlashCtrl&, CMpsseLink& link) {
             Handshake(link);
             WriteReg(link, kRegAccess, kAccessOpen);
             SetBankedPair(link, kPairFlashAccess, 1);
         },
         false},
        {"NoBankedPair",
         [](CDispFlashCtrl&, CMpsseLink& link) {
             Handshake(link);
             ConfigureBridge(link);
         },
         false},
        {"SetUpBeforeTheHandshake",
         [](CDispFlashCtrl&, CMpsseLink& link) {
             ConfigureBridge(link);
             SetBankedPair(link, kPairFlashAccess, 1);
             Handshake(link);
         },
         false},
        {"OneValueWrong",
         [](CDispFlashCtrl&, CMpsseLink& link) {
             Handshake(link);
             ConfigureBridge(link);
             SetBankedPair(link, kPairFlashAccess, 1);
             // Register 237 is left at 0x89 instead of the 0x88 that Prepare writes. One value off
             // is enough to refuse the commands.
             WriteReg(link, kRegConfig237, 0x89);
         },
         false},
        {"ReopenedWithoutAHandshake",
         [](CDispFlashCtrl& f, CMpsseLink& link) {
             f.Prepare();
             f.Finish();
             // Finish closes access, and this write reopens it without a new handshake.
             WriteReg(link, kRegAccess, kAccessOpen);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FlashDisplay d;
        ASSERT_EQ(d.init, 0u);
        c.setUp(d.flash, d.sim.link);
        // The count is taken here so that only the three commands below are counted.
        const uint32_t nRefused = d.Engine().CommandsRefused();

        EXPECT_EQ(WriteFlashStatus(d.sim.link, false), c.bRuns);
        EXPECT_EQ(d.Nor().IsProtected(), !c.bRuns);
        EXPECT_EQ(EraseBlock(d.sim.link, 1), c.bRuns);
        const std::vector<uint8_t> old = Pattern(4 * 65536, 99);
        // The erase targets block 1, whose first byte reads 0xFF only if it ran. When it is
        // refused, the seeded byte there must differ from 0xFF for this check to tell the cases
        // apart.
        EXPECT_EQ(d.Nor().At(65536) == 0xFF, c.bRuns);
        // Block 0 is outside the erase, so it keeps the seeded pattern in every case.
        EXPECT_EQ(0, std::memcmp(d.Nor().Data(), old.data(), 65536));
        // A refused checksum leaves register 117 as it was (0 on a fresh engine).
        EXPECT_EQ(DeviceChecksum(d.sim.link, 0, 16) == Crc8(old.data(), 16), c.bRuns);
        // The status write, the erase and the checksum.
        EXPECT_EQ(d.Engine().CommandsRefused() - nRefused, c.bRuns ? 0u : 3u);
    }
}

// The fault keeps the status write from ever completing, and Prepare must report failure rather
// than go on.
TEST(FlashProgrammingTest, StatusRegisterWriteThatNeverFinishesFailsPrepare)
{
    FlashDisplay d(WithFaults({"status-stuck"}));
    ASSERT_EQ(d.init, 0u);
    EXPECT_FALSE(d.flash.Prepare());
}

// nPages is the length in 256-byte pages rounded up: 65536 gives 256, 16 gives 1, 257 gives 2.
struct BlockCase {
    const char* pszName;
    uint32_t nBlock;
    uint32_t nLength;
    uint32_t nPages;
};

class ProgramBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ProgramBlockTest, ErasesTheWholeBlockAndProgramsPagesPaddedWithFF)
{
    const BlockCase& c = GetParam();
    FlashDisplay d;
    ASSERT_EQ(d.init, 0u);
    ASSERT_TRUE(d.flash.Prepare());
    // The data is seeded by its length, so each case writes different bytes.
    const std::vector<uint8_t> data = Pattern(c.nLength, c.nLength);

    EXPECT_TRUE(d.flash.ProgramBlock(c.nBlock, data.data(), c.nLength));

    EXPECT_EQ(d.Engine().PagesProgrammed(), c.nPages);
    // A block starts at nBlock times 64 KiB; block 2 starts at 131072.
    const uint32_t dwStart = c.nBlock * 65536;
    EXPECT_EQ(0, std::memcmp(d.Nor().Data() + dwStart, data.data(), c.nLength));
    // Past the data, the whole rest of the block must read 0xFF. That covers the padding in the
    // last page as well as untouched pages.
    for (uint32_t i = c.nLength; i < 65536; ++i)
        ASSERT_EQ(d.Nor().At(dwStart + i), 0xFF) << i;
    // Only this block was erased; its neighbour keeps the old image.
    const std::vector<uint8_t> old = Pattern(4 * 65536, 99);
    // The neighbour is block 1 when block 0 is programmed, and block 0 otherwise.
    const uint32_t dwOther = (c.nBlock == 0 ? 1 : 0) * 65536;
    EXPECT_EQ(0, std::memcmp(d.Nor().Data() + dwOther, old.data() + dwOther, 65536));
    // Blank check, range set-up and verification: three checksum runs, the last over the data.
    EXPECT_EQ(d.Engine().ChecksumRuns(), 3u);
    // Registers 114 to 116 hold the last address of the checked range, high to low. For block 1
    // with 257 bytes, 65536 + 256 = 0x10100, giving 0x01, 0x01, 0x00.
    const uint32_t dwEnd = dwStart + c.nLength - 1;
    EXPECT_EQ(d.Engine().Reg(114), dwEnd >> 16);
    EXPECT_EQ(d.Engine().Reg(115), (dwEnd >> 8) & 0xFF);
    EXPECT_EQ(d.Engine().Reg(116), dwEnd & 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ProgramBlockTest,
                         ::testing::Values(BlockCase{"FullBlock", 0, 65536, 256},
                                           BlockCase{"SixteenBytes", 2, 16, 1},
                                           BlockCase{"OneBytePastAPage", 1, 257, 2}),
                         [](const auto& info) { return std::string(info.param.pszName); });

struct BlockFailure {
    const char* pszName;
    const char* pszFault;
    uint32_t nPagesBefore; // pages programmed before the failure
};

class ProgramBlockFailureTest : public ::testing::TestWithParam<BlockFailure> {};

TEST_P(ProgramBlockFailureTest, FailsTheBlock)
{
    const BlockFailure& c = GetParam();
    FlashDisplay d(WithFaults({c.pszFault}));
    ASSERT_EQ(d.init, 0u);
    ASSERT_TRUE(d.flash.Prepare());
    const std::vector<uint8_t> data = Pattern(65536, 5);
    // Every case writes a whole block, and the pages counter shows how far programming got before
    // the failure.
    EXPECT_FALSE(d.flash.ProgramBlock(0, data.data(), 65536));
    EXPECT_EQ(d.Engine().PagesProgrammed(), c.nPagesBefore);
}

// Erase and blank-check faults stop before any page is programmed. page-not-ready=3 leaves two
// pages done, and page-stuck=4 leaves four. bad-checksum=3 strikes the third checksum run, the
// verification, after all 256 pages.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramBlockFailureTest,
    ::testing::Values(BlockFailure{"EraseNeverFinishes", "erase-stuck=1", 0},
                      BlockFailure{"ErasedBlockNotBlank", "no-erase", 0},
                      BlockFailure{"BlankCheckWrong", "bad-checksum=1", 0},
                      BlockFailure{"NotReadyForThirdPage", "page-not-ready=3", 2},
                      BlockFailure{"PageNeverFinishes", "page-stuck=4", 4},
                      BlockFailure{"VerificationMismatch", "bad-checksum=3", 256},
                      BlockFailure{"ChipFallsSilent", "silent=2000", 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(FlashProgrammingTest, ChecksumWhosePollRunsOutReturnsWhatRegister117Holds)
{
    SimBridgeOptions options;
    options.timing.nChecksumUsPer64KiB = 60'000'000;
    FlashDisplay d(options);
    ASSERT_EQ(d.init, 0u);
    ASSERT_TRUE(d.flash.Prepare());
    const uint8_t quick = DeviceChecksum(d.sim.link, 0, 1);
    uint8_t first = d.Nor().At(0);
    EXPECT_EQ(quick, Crc8(&first, 1));
    bool bRead = false;
    // When the poll runs out, the function reads register 117 anyway. That register still holds
    // the one-byte result, and bRead is true because the register read itself arrived.
    EXPECT_EQ(DeviceChecksum(d.sim.link, 0, 65536, &bRead), quick);
    EXPECT_TRUE(bRead);
}

// A flash at its datasheet maxima on a fast link (125 us per round trip): the erase poll's
// 1600 reads are over long before the 2 s that an erase may take, and the counts alone would
// fail a healthy display. With the floors the block is erased, programmed and verified.
TEST(FlashProgrammingTest, SlowFlashNeedsThePollFloors)
{
    SimBridgeOptions options;
    options.timing.UseSlowFlash();
    ASSERT_EQ(options.timing.nRoundTripUs, 125);
    const std::vector<uint8_t> data = Pattern(65536, 3);
    {
        FlashDisplay d(options);
        ASSERT_EQ(d.init, 0u);
        ASSERT_TRUE(d.flash.Prepare());
        const std::chrono::microseconds start = d.sim.clock.Now();
        EXPECT_TRUE(d.flash.ProgramBlock(0, data.data(), 65536));
        EXPECT_EQ(0, std::memcmp(d.Nor().Data(), data.data(), 65536));
        // The block cannot finish sooner than the 2 s erase plus the page poll's floor for each of
        // its 256 pages.
        EXPECT_GE(d.sim.clock.Now() - start, std::chrono::seconds(2) + 256 * kPageDonePoll.floor);
    }
    {
        FlashDisplay d(options);
        ASSERT_EQ(d.init, 0u);
        ASSERT_TRUE(d.flash.Prepare());
        // The erase as EraseBlock starts it, then its poll by the count alone.
        CMpsseLink& link = d.sim.link;
        // These writes set the start address to 0 and arm and start a block erase, as EraseBlock
        // does. The poll below then runs without EraseBlock's time floor.
        for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{kRegStartHigh, 0},
                                         {kRegStartMid, 0},
                                         {kRegStartLow, 0},
                                         {kRegCommand, kCommandEraseArm},
                                         {kRegOpcode, kFlashOpBlockErase},
                                         {kRegCommand, kCommandEraseGo}})
            WriteReg(link, reg, value);
        const std::chrono::microseconds start = d.sim.clock.Now();
        // At 125 us per read, the erase poll's read count is used up before kErasePoll.floor.
        // Without the floor it reports failure on a flash that is still erasing.
        EXPECT_FALSE(PollReg(link, kRegCommand, kCommandBusy, 0x00, kErasePoll.nReads));
        EXPECT_LT(d.sim.clock.Now() - start, kErasePoll.floor);
    }
}

TEST(FlashProgrammingTest, FinishProtectsTheFlashAndClosesAccess)
{
    FlashDisplay d;
    ASSERT_EQ(d.init, 0u);
    ASSERT_TRUE(d.flash.Prepare());
    d.flash.Finish();
    EXPECT_TRUE(d.Nor().IsProtected());
    // Finish changes register 238 from the 0x04 that Prepare leaves to 0x02.
    EXPECT_EQ(d.Engine().Reg(238), 0x02);
    // A protected flash ignores erase: a block programmed now fails its blank check.
    const std::vector<uint8_t> data = Pattern(16, 1);
    // The erase is ignored on the protected flash, so block 0 still holds the seeded pattern and
    // the blank check fails.
    EXPECT_FALSE(ProgramBlockOnLink(d.sim.link, 0, data.data(), 16));
}

} // namespace
