// The check of the display's flash against the package: its answer on each state an update
// can leave the flash in, and the bus, read back from its wires, free of every command that
// changes the flash.
#include "tests/device/sim_update_harness.h"

#include "sim/i2c_transcript.h"
#include "wire/engine_registers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> PlainDisplayImage()
{
    const std::vector<uint8_t> image = SimUpdateHarness::Image(kDispFwImageResourceId);
    std::vector<uint8_t> plain(image.size());
    int32_t nLength = static_cast<int32_t>(image.size());
    EXPECT_TRUE(DecryptImage(image.data(), nLength, plain.data(), std::filesystem::path()));
    return plain;
}

// Which blocks of the flash hold the image's bytes, compared byte for byte.
std::vector<bool> BlocksHoldingImage(const CNorFlash& flash, const std::vector<uint8_t>& plain)
{
    std::vector<bool> holds;
    for (size_t start = 0; start < plain.size(); start += CNorFlash::kBlockSize) {
        const size_t n = std::min<size_t>(CNorFlash::kBlockSize, plain.size() - start);
        holds.push_back(std::memcmp(flash.Data() + start, plain.data() + start, n) == 0);
    }
    return holds;
}

// Every register write on the bus that starts a flash command or feeds or programs a page,
// decoded from the transcript: "S 94+ RR+ VV+ ... P" writes VV to RR and on from there.
std::vector<std::string> FlashChangingWrites(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string token;
        std::vector<unsigned> bytes;
        in >> token; // S
        while (in >> token && token != "Sr" && token != "P") {
            unsigned value = 0;
            if (std::sscanf(token.c_str(), "%2x", &value) == 1)
                bytes.push_back(value);
        }
        if (bytes.size() < 3 || bytes[0] != kEngineWriteAddress || token == "Sr")
            continue;
        unsigned reg = bytes[1];
        for (size_t i = 2; i < bytes.size(); ++i) {
            const unsigned value = bytes[i];
            const bool bCommandStart = reg == kRegCommand && (value & kCommandBusy) != 0;
            const bool bFlashOpcode = (reg == kRegOpcode || reg == kRegPageOpcode) &&
                                      (value == kFlashOpWriteStatus ||
                                       value == kFlashOpPageProgram || value == kFlashOpBlockErase);
            const bool bPageData = reg == kRegDataPort;
            const bool bPageProgram = reg == kRegControl && (value & kControlPageBusy) != 0;
            if (bCommandStart || bFlashOpcode || bPageData || bPageProgram)
                found.push_back(line);
            if (reg != kRegDataPort)
                ++reg;
        }
    }
    return found;
}

// A simulated display in a given state of its flash, checked with the I2C bus recorded.
struct CheckRun {
    DispFwCheckReport report;
    std::vector<std::string> transcript;
    bool bFlashUnchanged = false;
    bool bStatusUnchanged = false;
};

CheckRun RunCheck(SimUpdateHarness& h)
{
    CheckRun run;
    CNorFlash& flash = h.sim.Bridge().Flash();
    const std::vector<uint8_t> before(flash.Data(), flash.Data() + CNorFlash::kSize);
    const uint8_t status = flash.Status();
    const uint32_t nErases = flash.EraseCount();
    const uint32_t nPages = flash.PageProgramCount();
    CI2cTranscript transcript;
    h.sim.Bridge().Mpsse().SetLineObserver(&transcript);
    {
        std::unique_ptr<CTargetCamera> device = h.Create();
        EXPECT_NE(device, nullptr);
        if (device)
            run.report = device->CheckFirmware(0);
    }
    h.sim.Bridge().Mpsse().SetLineObserver(nullptr);
    run.transcript = transcript.Lines();
    run.bFlashUnchanged = std::memcmp(before.data(), flash.Data(), before.size()) == 0 &&
                          flash.EraseCount() == nErases && flash.PageProgramCount() == nPages;
    run.bStatusUnchanged = flash.Status() == status;
    return run;
}

void ExpectRightAnswerWithoutWrites(const CheckRun& run, const std::vector<bool>& holds)
{
    ASSERT_EQ(run.report.nResult, 0u);
    ASSERT_EQ(run.report.blocks.size(), holds.size());
    for (size_t b = 0; b < holds.size(); ++b)
        EXPECT_EQ(run.report.blocks[b].bMatches, holds[b]) << "block " << b;
    EXPECT_EQ(run.report.HoldsPackage(),
              std::find(holds.begin(), holds.end(), false) == holds.end());
    EXPECT_FALSE(run.transcript.empty());
    EXPECT_EQ(FlashChangingWrites(run.transcript), std::vector<std::string>());
    EXPECT_TRUE(run.bFlashUnchanged);
    EXPECT_TRUE(run.bStatusUnchanged);
}

// The simulated display leaves the factory with an older image in its flash.
enum class EFlashState { kIntact, kOneBlockChanged, kLastBlockChanged, kErased, kFactoryImage };

struct StateCase {
    const char* name;
    EFlashState state;
};

class FirmwareCheckStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(FirmwareCheckStates, TellsEachBlockAndSendsNoWrite)
{
    const std::vector<uint8_t> plain = PlainDisplayImage();
    SimUpdateHarness h;
    CNorFlash& flash = h.sim.Bridge().Flash();
    if (GetParam().state == EFlashState::kErased) {
        const std::vector<uint8_t> erased(CNorFlash::kSize, 0xFF);
        flash.Preload(0, erased.data(), CNorFlash::kSize);
    } else if (GetParam().state != EFlashState::kFactoryImage) {
        flash.Preload(0, plain.data(), static_cast<uint32_t>(plain.size()));
    }
    if (GetParam().state == EFlashState::kOneBlockChanged) {
        const uint8_t b = static_cast<uint8_t>(plain[CNorFlash::kBlockSize + 100] ^ 0x10);
        flash.Preload(CNorFlash::kBlockSize + 100, &b, 1);
    }
    if (GetParam().state == EFlashState::kLastBlockChanged) {
        const uint32_t nLast = static_cast<uint32_t>(plain.size() - 1);
        const uint8_t b = static_cast<uint8_t>(plain[nLast] ^ 0x01);
        flash.Preload(nLast, &b, 1);
    }
    const std::vector<bool> holds = BlocksHoldingImage(flash, plain);
    const CheckRun run = RunCheck(h);
    ExpectRightAnswerWithoutWrites(run, holds);
    switch (GetParam().state) {
    case EFlashState::kIntact:
        EXPECT_TRUE(run.report.HoldsPackage());
        break;
    case EFlashState::kOneBlockChanged:
        EXPECT_FALSE(run.report.blocks[1].bMatches);
        EXPECT_TRUE(run.report.blocks[0].bMatches);
        break;
    case EFlashState::kLastBlockChanged:
        EXPECT_FALSE(run.report.blocks.back().bMatches);
        break;
    case EFlashState::kErased:
    case EFlashState::kFactoryImage:
        EXPECT_FALSE(run.report.HoldsPackage());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FirmwareCheckStates,
    ::testing::Values(StateCase{"Intact", EFlashState::kIntact},
                      StateCase{"OneBlockChanged", EFlashState::kOneBlockChanged},
                      StateCase{"ShortLastBlockChanged", EFlashState::kLastBlockChanged},
                      StateCase{"Erased", EFlashState::kErased},
                      StateCase{"FactoryImage", EFlashState::kFactoryImage}),
    [](const auto& info) { return std::string(info.param.name); });

// An update that stopped in one of its stages, then a check of the same display.
struct InterruptedCase {
    const char* name;
    const char* fault;
    bool bAllBlocksHold; // the stage came after the last block was written
};

class FirmwareCheckAfterInterruptedUpdate : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(FirmwareCheckAfterInterruptedUpdate, TellsWhatTheUpdateLeft)
{
    const std::vector<uint8_t> plain = PlainDisplayImage();
    SimDisplayOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimFault(GetParam().fault, kSimFaultsOfUpdate, options, error)) << error;
    SimUpdateHarness h(options);
    {
        std::unique_ptr<CTargetCamera> device = h.Create();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(h.RunUpdate(*device));
        ASSERT_EQ(h.window.result, 0) << "the update was meant to fail";
    }
    const std::vector<bool> holds = BlocksHoldingImage(h.sim.Bridge().Flash(), plain);
    const CheckRun run = RunCheck(h);
    ExpectRightAnswerWithoutWrites(run, holds);
    EXPECT_EQ(run.report.HoldsPackage(), GetParam().bAllBlocksHold);
}

INSTANTIATE_TEST_SUITE_P(, FirmwareCheckAfterInterruptedUpdate,
                         ::testing::Values(
                             // The FX3 stage failed: the display's flash was never touched.
                             InterruptedCase{"Fx3Stage", "fx3-transfer=20", false},
                             // The display stage: an erase that never ended (block 2), a page that
                             // never ended (inside block 1), a verification that failed (block 0),
                             // and a display that never came up from its new image.
                             InterruptedCase{"DisplayErase", "erase-stuck=3", false},
                             InterruptedCase{"DisplayPageProgram", "page-stuck=300", false},
                             InterruptedCase{"DisplayVerification", "bad-checksum=3", false},
                             InterruptedCase{"DisplayStart", "input5-never", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A checksum the engine never finishes gives no answer, rather than the last range's value.
TEST(FirmwareCheck, EngineThatNeverAttendsGivesNoAnswer)
{
    SimDisplayOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimFault("handshake-fail=100", kSimFaultsOfUpdate, options, error)) << error;
    SimUpdateHarness h(options);
    const CheckRun run = RunCheck(h);
    EXPECT_NE(run.report.nResult, 0u);
    EXPECT_TRUE(run.report.blocks.empty());
    EXPECT_FALSE(run.report.HoldsPackage());
    EXPECT_TRUE(run.bFlashUnchanged);
}

} // namespace
