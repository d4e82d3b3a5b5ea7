/*
 * Tests CSimFx3, a simulated FX3 camera and USB interface. It keeps a flash array and answers
 * vendor request 0x82 with selector 0x81 in wValue's low byte by writing or reading flash at the
 * address (wIndex << 8) | (wValue >> 8). It can be made to fail, stick or shorten a chosen
 * transfer. Tests check the flash, WrittenExtent and the control lines of a CWireTrace, some after
 * pushing a whole image through CFX3ImageFlashCtrl. The WriteFx3Tool fixture runs the vqd-sim
 * write-fx3 command in a shell, in a folder of its own for each test, and checks the exit code,
 * trace, flash dump and console output.
 */
#include "images/firmware/embedded_resources.h"
#include "images/fx3_image_flash_ctrl.h"
#include "sim/sim_fx3.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Fills n bytes from a linear congruential sequence with bits 16 to 23 of each state, so a given
// seed always gives the same image.
std::vector<uint8_t> Image(size_t n, uint32_t seed = 7)
{
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Keeps only the lines that start with "control "; rfind at position 0 tests for the prefix.
std::vector<std::string> ControlLines(const CWireTrace& trace)
{
    std::vector<std::string> lines;
    for (const std::string& line : trace.Lines()) {
        if (line.rfind("control ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

class SimFx3 : public testing::Test {
protected:
    // Opens the camera interface and takes its USB device handle, as the device object does.
    UsbDeviceHandle OpenUsb()
    {
        // The camera handle is kept in m_hCamera, and the USB handle is derived from it.
        m_hCamera = m_fx3.Open(0);
        return m_fx3.GetUsbDeviceHandle(m_hCamera);
    }

    // data's size becomes wLength, so it must fit in 16 bits. The same buffer is sent on an OUT
    // request and filled on an IN request.
    bool Request(UsbDeviceHandle hUsb, uint8_t bType, uint8_t bRequest, uint16_t wValue,
                 uint16_t wIndex, std::vector<uint8_t>& data)
    {
        uint32_t nTransferred = 0;
        return m_fx3.VendorOrClassRequest(hUsb, bType, bRequest, wValue, wIndex,
                                          static_cast<uint16_t>(data.size()), data.data(),
                                          &nTransferred);
    }

    // m_trace is declared before m_fx3, so it is built first and is already there when m_fx3 takes
    // its address.
    CWireTrace m_trace;
    CSimFx3 m_fx3{&m_trace};
    CameraHandle m_hCamera = kCameraHandleInvalid;
};

// Only one open at a time. After Close, the old handle maps to kUsbDeviceHandleNone, and a new
// Open succeeds.
TEST_F(SimFx3, CameraOpensOnceAndASecondOpenFailsWhileItIsOpen)
{
    const CameraHandle hFirst = m_fx3.Open(0);
    ASSERT_NE(hFirst, kCameraHandleInvalid);
    EXPECT_EQ(m_fx3.Open(0), kCameraHandleInvalid);
    EXPECT_TRUE(IsValidUsbDeviceHandle(m_fx3.GetUsbDeviceHandle(hFirst)));
    m_fx3.Close(hFirst);
    EXPECT_EQ(m_fx3.GetUsbDeviceHandle(hFirst), kUsbDeviceHandleNone);
    EXPECT_NE(m_fx3.Open(0), kCameraHandleInvalid);
}

TEST_F(SimFx3, VersionWordsAreAsSetAndAFailedCallWritesNone)
{
    m_fx3.SetVersionWords(0x11, 0x22, 0x33, 0x238);
    const CameraHandle hCamera = m_fx3.Open(0);
    uint16_t w[4] = {};
    EXPECT_TRUE(m_fx3.GetVersion(hCamera, &w[0], &w[1], &w[2], &w[3]));
    EXPECT_EQ(std::vector<uint16_t>(w, w + 4), (std::vector<uint16_t>{0x11, 0x22, 0x33, 0x238}));

    // A failed GetVersion leaves every output at its old value, here 9.
    m_fx3.SetVersionCallFails(true);
    uint16_t untouched[4] = {9, 9, 9, 9};
    EXPECT_FALSE(
        m_fx3.GetVersion(hCamera, &untouched[0], &untouched[1], &untouched[2], &untouched[3]));
    EXPECT_EQ(std::vector<uint16_t>(untouched, untouched + 4), std::vector<uint16_t>(4, 9));
}

// Super, High and Full speed give classes 2, 1 and 0. Writes go in 4096-byte chunks at SuperSpeed
// and 1024 below it, and reads in 4096 or 64 (the second argument picks writes with 1 and reads
// with 0).
TEST_F(SimFx3, DescriptorMatchesTheLinkSpeed)
{
    struct {
        EFx3LinkSpeed speed;
        uint32_t nClass, nWriteChunk, nReadChunk;
    } const cases[] = {
        {EFx3LinkSpeed::Super, 2, 4096, 4096},
        {EFx3LinkSpeed::High, 1, 1024, 64},
        {EFx3LinkSpeed::Full, 0, 1024, 64},
    };
    const UsbDeviceHandle hUsb = OpenUsb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nClass);
        m_fx3.SetLinkSpeed(c.speed);
        EXPECT_EQ(GetUsbSpeedClass(m_fx3, hUsb), c.nClass);
        EXPECT_EQ(GetMaxTransferSize(m_fx3, hUsb, 1), c.nWriteChunk);
        EXPECT_EQ(GetMaxTransferSize(m_fx3, hUsb, 0), c.nReadChunk);
    }
    // The descriptor read fails: unclassified.
    m_fx3.SetDescriptorReadFails(true);
    EXPECT_EQ(GetUsbSpeedClass(m_fx3, hUsb), 0u);
}

// A 10-byte descriptor is cut to the 8-byte buffer, and nLength reports 8, the bytes actually
// given.
TEST_F(SimFx3, CraftedDescriptorIsReturnedAsGivenCutToTheBuffer)
{
    const UsbDeviceHandle hUsb = OpenUsb();
    m_fx3.SetConfigurationDescriptor({9, 2, 9, 0, 0, 1, 0, 0x80, 50, 0xAB});
    uint8_t buffer[8] = {};
    uint32_t nLength = 0;
    ASSERT_TRUE(m_fx3.GetConfigurationDescriptor(hUsb, buffer, sizeof buffer, &nLength));
    EXPECT_EQ(nLength, 8u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{9, 2, 9, 0, 0, 1, 0, 0x80}));
}

TEST_F(SimFx3, FlashRequestWritesAndReadsAtTheTwentyFourBitAddress)
{
    const UsbDeviceHandle hUsb = OpenUsb();
    std::vector<uint8_t> out = {0xDE, 0xAD, 0xBE, 0xEF};
    // wValue 0x5681 with wIndex 0x1234 gives address 0x123456.
    ASSERT_TRUE(Request(hUsb, 0x40, 0x82, 0x5681, 0x1234, out));
    std::vector<uint8_t> in(6);
    // wValue 0x5581 starts one byte lower, at 0x123455, so the read of 6 shows erased 0xFF on each
    // side of the four written bytes.
    ASSERT_TRUE(Request(hUsb, 0xC0, 0x82, 0x5581, 0x1234, in));

    EXPECT_EQ(in, (std::vector<uint8_t>{0xFF, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
    EXPECT_EQ(m_fx3.ReadFlash(0x123456, 4), out);
    // WrittenExtent is the end of the highest write: 0x123456 + 4 = 0x12345A.
    EXPECT_EQ(m_fx3.WrittenExtent(), 0x12345Au);
    // Each line holds the type, request, value, index and length in hex, then the data: what was
    // sent for an OUT request and what came back for an IN request.
    EXPECT_EQ(ControlLines(m_trace), (std::vector<std::string>{
                                         "control 40 82 5681 1234 0004 deadbeef",
                                         "control c0 82 5581 1234 0006 ffdeadbeefff",
                                     }));
}

// Bad requests fail with code 31 and an unknown handle with 6. A 4-byte write at 0xFFFFFE would
// run past the 24-bit flash, and afterwards nothing at all has been written.
TEST_F(SimFx3, RefusesWhatTheFx3FirmwareDoesNotTake)
{
    struct {
        const char* pszName;
        bool bOurHandle;
        uint8_t bType, bRequest;
        uint16_t wValue, wIndex, wLength;
        uint32_t dwError;
    } const cases[] = {
        {"another request", true, 0x40, 0x83, 0x0081, 0, 4, 31},
        {"another selector", true, 0x40, 0x82, 0x0080, 0, 4, 31},
        {"class request", true, 0x20, 0x82, 0x0081, 0, 4, 31},
        {"beyond the flash", true, 0x40, 0x82, 0xFE81, 0xFFFF, 4, 31},
        {"data stage above 4096", true, 0x40, 0x82, 0x0081, 0, 4097, 31},
        {"unknown handle", false, 0x40, 0x82, 0x0081, 0, 4, 6},
    };
    const UsbDeviceHandle hUsb = OpenUsb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<uint8_t> data(c.wLength, 0x00);
        EXPECT_FALSE(
            Request(c.bOurHandle ? hUsb : hUsb + 1, c.bType, c.bRequest, c.wValue, c.wIndex, data));
        EXPECT_EQ(m_fx3.GetLastError(), c.dwError);
    }
    EXPECT_EQ(m_fx3.WrittenExtent(), 0u);
    EXPECT_EQ(m_fx3.ReadFlash(0xFFFFFC, 4), std::vector<uint8_t>(4, 0xFF));
}

// The FX3 firmware takes data stages of up to 4096 bytes on a SuperSpeed link and up to 1024
// below it, in either direction.
TEST_F(SimFx3, LargestTransferDependsOnTheLinkSpeed)
{
    struct {
        EFx3LinkSpeed speed;
        uint16_t wLength;
        bool bTaken;
    } const cases[] = {
        {EFx3LinkSpeed::Super, 4096, true}, {EFx3LinkSpeed::Super, 4097, false},
        {EFx3LinkSpeed::High, 1024, true},  {EFx3LinkSpeed::High, 1025, false},
        {EFx3LinkSpeed::High, 4096, false}, {EFx3LinkSpeed::Full, 1024, true},
        {EFx3LinkSpeed::Full, 4096, false},
    };
    const UsbDeviceHandle hUsb = OpenUsb();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.speed) << " " << c.wLength);
        m_fx3.SetLinkSpeed(c.speed);
        // Both directions are tried, and the same size limit holds for each.
        for (const uint8_t bType : {uint8_t{0x40}, uint8_t{0xC0}}) {
            std::vector<uint8_t> data(c.wLength, 0x5A);
            EXPECT_EQ(Request(hUsb, bType, 0x82, 0x0081, 0, data), c.bTaken) << int(bType);
            if (!c.bTaken) {
                EXPECT_EQ(m_fx3.GetLastError(), CSimFx3::kErrorStall);
            }
        }
    }
}

// A host that takes a High-Speed link for SuperSpeed sends 4096-byte chunks, and the FX3
// stalls the first one.
TEST_F(SimFx3, WriterThatMisjudgesAHighSpeedLinkIsStalled)
{
    // The link is High-Speed but the descriptor claims SuperSpeed, so the writer picks 4096-byte
    // chunks, length 0x1000 in the trace. The FX3 stalls the first chunk, so nothing reaches the
    // flash.
    m_fx3.SetLinkSpeed(EFx3LinkSpeed::High);
    m_fx3.SetConfigurationDescriptor(CSimFx3::ConfigurationDescriptorFor(EFx3LinkSpeed::Super));
    const UsbDeviceHandle hUsb = OpenUsb();
    // 151660 bytes is the size of the embedded FX3 image, as checked at the end of this file.
    const std::vector<uint8_t> image = Image(151660);
    const uint64_t nCount = image.size();

    EXPECT_EQ(CFX3ImageFlashCtrl(m_fx3, hUsb, nullptr).Write(image.data(), &nCount),
              CSimFx3::kErrorStall);
    EXPECT_EQ(m_fx3.WrittenExtent(), 0u);
    EXPECT_EQ(ControlLines(m_trace).front().substr(0, 29), "control 40 82 0081 0000 1000 ");
}

// FailTransfer counts from the time it is called, so 2 is the second transfer after it. Even code
// 0 fails the transfer, the failed one still counts in TransferCount, and its bytes at 2 and 3
// stay 0xFF.
TEST_F(SimFx3, InjectedFailureHitsTheKthTransferOnly)
{
    struct {
        uint32_t dwError;
    } const cases[] = {{1167}, {0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dwError);
        CSimFx3 fx3;
        const UsbDeviceHandle hUsb = fx3.GetUsbDeviceHandle(fx3.Open(0));
        fx3.FailTransfer(2, c.dwError);
        uint32_t nTransferred = 0;
        uint8_t data[2] = {1, 2};
        EXPECT_TRUE(fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0081, 0, 2, data, &nTransferred));
        EXPECT_FALSE(fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0281, 0, 2, data, &nTransferred));
        EXPECT_EQ(fx3.GetLastError(), c.dwError);
        EXPECT_TRUE(fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0481, 0, 2, data, &nTransferred));
        // The failed transfer left the flash as it was.
        EXPECT_EQ(fx3.ReadFlash(0, 6), (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 1, 2}));
        EXPECT_EQ(fx3.TransferCount(), 3u);
    }
}

// A stuck transfer costs the library's time-out and fails with its code; a short one reports
// success with half the bytes, and only those reach the flash (or the host). Each hits its
// transfer alone.
TEST_F(SimFx3, StuckAndShortTransfersHitTheKthTransferOnly)
{
    CVirtualClock clock;
    // Each transfer costs 100 µs, and a stuck one also costs kTransferTimeout. After two transfers
    // the clock reads 200 µs plus the time-out.
    m_fx3.SetTransferCost(&clock, std::chrono::microseconds(100));
    const UsbDeviceHandle hUsb = OpenUsb();
    m_fx3.LoadFlash(0x100, {0xA0, 0xA1, 0xA2, 0xA3});
    m_fx3.StickTransfer(2);
    // Like StickTransfer, this counts from its own call, so transfer 3 is shortened to half its
    // length.
    m_fx3.ShortenTransfer(3);
    std::vector<uint8_t> data = {1, 2, 3, 4};
    uint32_t nTransferred = 0;
    EXPECT_TRUE(
        m_fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0081, 0, 4, data.data(), &nTransferred));
    EXPECT_EQ(nTransferred, 4u);
    EXPECT_FALSE(
        m_fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0481, 0, 4, data.data(), &nTransferred));
    EXPECT_EQ(m_fx3.GetLastError(), CSimFx3::kErrorSemTimeout);
    EXPECT_EQ(clock.Now(), std::chrono::microseconds(200) + CSimFx3::kTransferTimeout);
    EXPECT_TRUE(
        m_fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0881, 0, 4, data.data(), &nTransferred));
    EXPECT_EQ(nTransferred, 2u);
    // The write at 0 landed whole, the stuck one at 4 left 0xFF, and the short one at 8 wrote two
    // bytes, so the extent is 10.
    EXPECT_EQ(m_fx3.ReadFlash(0, 12),
              (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 0xFF, 0xFF}));
    EXPECT_EQ(m_fx3.WrittenExtent(), 10u);

    // A short read brings half, and the rest of the host's buffer stays as it was.
    m_fx3.ShortenTransfer(1);
    std::vector<uint8_t> in(4, 0xEE);
    EXPECT_TRUE(
        m_fx3.VendorOrClassRequest(hUsb, 0xC0, 0x82, 0x0081, 0x0001, 4, in.data(), &nTransferred));
    EXPECT_EQ(nTransferred, 2u);
    EXPECT_EQ(in, (std::vector<uint8_t>{0xA0, 0xA1, 0xEE, 0xEE}));
    EXPECT_TRUE(
        m_fx3.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0C81, 0, 4, data.data(), &nTransferred));
    EXPECT_EQ(nTransferred, 4u) << "the fault was for one transfer";

    const std::vector<std::string> lines = ControlLines(m_trace);
    ASSERT_EQ(lines.size(), 5u);
    // The trace adds the outcome after the data: "timed out" with a code, or "short" with the
    // length that went through.
    EXPECT_EQ(lines[1], "control 40 82 0481 0000 0004 01020304 timed out 79");
    EXPECT_EQ(lines[2], "control 40 82 0881 0000 0004 01020304 short 0002");
}

// A failed OUT request still shows its data, while a failed IN request shows none. The code is
// written in lowercase hex, and 0 as "0".
TEST_F(SimFx3, FailedTransferIsTracedWithItsCode)
{
    const UsbDeviceHandle hUsb = OpenUsb();
    m_fx3.FailTransfer(1, 0x1F);
    std::vector<uint8_t> out = {0x01, 0x02};
    EXPECT_FALSE(Request(hUsb, 0x40, 0x82, 0x0081, 0x0000, out));
    std::vector<uint8_t> in(2);
    m_fx3.FailTransfer(1, 0);
    EXPECT_FALSE(Request(hUsb, 0xC0, 0x82, 0x0081, 0x0000, in));
    EXPECT_EQ(ControlLines(m_trace), (std::vector<std::string>{
                                         "control 40 82 0081 0000 0002 0102 failed 1f",
                                         "control c0 82 0081 0000 0002 failed 0",
                                     }));
}

// At the default SuperSpeed, 10000 bytes go as 4096 + 4096 + 1808, which is three transfers and
// 750 µs.
TEST_F(SimFx3, EachTransferCostsVirtualTime)
{
    CVirtualClock clock;
    m_fx3.SetTransferCost(&clock, std::chrono::microseconds(250));
    const UsbDeviceHandle hUsb = OpenUsb();
    const std::vector<uint8_t> image = Image(10000);
    const uint64_t nCount = image.size();
    EXPECT_EQ(CFX3ImageFlashCtrl(m_fx3, hUsb, nullptr).Write(image.data(), &nCount), 0u);
    EXPECT_EQ(clock.Now(), std::chrono::microseconds(3 * 250));
}

// 37 full 4096-byte chunks make 151552 bytes, and the 38th carries the last 108 (0x6c), at address
// 0x25000 (wIndex 0x0250).
TEST_F(SimFx3, ShippedSizeImageLandsInTheFlashInThirtyEightTransfers)
{
    const UsbDeviceHandle hUsb = OpenUsb();
    const std::vector<uint8_t> image = Image(151660);
    const uint64_t nCount = image.size();

    EXPECT_EQ(CFX3ImageFlashCtrl(m_fx3, hUsb, nullptr).Write(image.data(), &nCount), 0u);

    EXPECT_EQ(m_fx3.ReadFlash(0, 151660), image);
    EXPECT_EQ(m_fx3.WrittenExtent(), 151660u);
    const std::vector<std::string> lines = ControlLines(m_trace);
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[1].substr(0, 29), "control 40 82 0081 0010 1000 ");
    EXPECT_EQ(lines[37].substr(0, 29), "control 40 82 0081 0250 006c ");
    EXPECT_EQ(lines[37].size(), 29u + 2 * 108);
}

// At High-Speed the chunks are 1024 bytes, so failing the third keeps 2048 bytes. The rest of the
// first 4096 stays 0xFF.
TEST_F(SimFx3, FailedHighSpeedWriteKeepsExactlyTheChunksSentBeforeIt)
{
    m_fx3.SetLinkSpeed(EFx3LinkSpeed::High);
    const UsbDeviceHandle hUsb = OpenUsb();
    m_fx3.FailTransfer(3, 1167);
    const std::vector<uint8_t> image = Image(151660);
    const uint64_t nCount = image.size();

    EXPECT_EQ(CFX3ImageFlashCtrl(m_fx3, hUsb, nullptr).Write(image.data(), &nCount), 1167u);

    EXPECT_EQ(m_fx3.WrittenExtent(), 2048u);
    std::vector<uint8_t> expected(image.begin(), image.begin() + 2048);
    expected.resize(4096, 0xFF);
    EXPECT_EQ(m_fx3.ReadFlash(0, 4096), expected);
}

// The vqd-sim tool, as a support engineer runs it.
class WriteFx3Tool : public testing::Test {
protected:
    // The test is skipped when VQD_BIN_DIR is unset, so the tool tests run only when the tool's
    // folder is given.
    void SetUp() override
    {
        const char* pszBin = std::getenv("VQD_BIN_DIR");
        if (pszBin == nullptr)
            GTEST_SKIP() << "VQD_BIN_DIR not set";
        m_tool = testsupport::ProgramPath(pszBin, "vqd-sim");
        // ctest runs each test in a process of its own, in parallel: every test gets its own
        // folder.
        m_dir = testing::TempDir() + "vqd-write-fx3-" + std::to_string(testsupport::ProcessId()) +
                "-" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(m_dir);
        // Seed 99 makes this image differ from the other tests' default-seed images.
        m_image = Image(151660, 99);
        std::ofstream(m_dir + "fx3.img", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_image.data()), m_image.size());
    }

    // The error_code form of remove_all does not throw, and m_dir is empty when SetUp skipped
    // before setting it.
    void TearDown() override
    {
        std::error_code error;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, error);
    }

    // The trace goes to t.txt, the flash dump to f.bin, and stdout and stderr both to out.txt.
    // Passing false leaves out --image, so the tool uses the image embedded in it.
    int Run(const std::string& options, bool bImageFile = true)
    {
        const std::string image = bImageFile ? " --image " + m_dir + "fx3.img" : "";
        const std::string command = m_tool + " write-fx3" + image + " --trace " + m_dir +
                                    "t.txt --dump-flash " + m_dir + "f.bin " + options + " > " +
                                    m_dir + "out.txt 2>&1";
        return testsupport::RunShell(command);
    }

    std::vector<std::string> ReadLines(const std::string& name)
    {
        std::ifstream file(m_dir + name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<uint8_t> Dump()
    {
        std::ifstream file(m_dir + "f.bin", std::ios::binary);
        // The dump is read whole as raw bytes. After a failure it holds only the bytes written up
        // to that point.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::string m_tool, m_dir;
    std::vector<uint8_t> m_image;
};

// A good write exits 0, the dump equals the image, and there are 38 vendor-out control lines. The
// console's second line is the progress text, and a "result 0" line appears somewhere in the
// output.
TEST_F(WriteFx3Tool, WritesTheImageAndExitsZero)
{
    ASSERT_EQ(Run(""), 0);
    EXPECT_EQ(Dump(), m_image);
    size_t nControl = 0;
    for (const std::string& line : ReadLines("t.txt"))
        nControl += line.rfind("control 40 82 ", 0) == 0;
    EXPECT_EQ(nControl, 38u);
    const std::vector<std::string> out = ReadLines("out.txt");
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[1], "Writting FX3(Flash) Data[0%]");
    EXPECT_NE(std::find(out.begin(), out.end(), "result 0"), out.end());
}

TEST_F(WriteFx3Tool, InjectedFailureReturnsItsCodeAndKeepsTheChunksSentBefore)
{
    // At High-Speed the fourth 1024-byte chunk fails, so the tool exits 1, prints "result 1167",
    // and leaves 3 * 1024 bytes in the dump.
    EXPECT_EQ(Run("--speed high --fault fx3-transfer=4:1167"), 1);
    const std::vector<std::string> out = ReadLines("out.txt");
    EXPECT_NE(std::find(out.begin(), out.end(), "result 1167"), out.end());
    EXPECT_EQ(Dump(), std::vector<uint8_t>(m_image.begin(), m_image.begin() + 3 * 1024));
    for (const std::string& line : ReadLines("t.txt")) {
        if (line.rfind("control", 0) == 0) {
            // Columns 24 to 27 of a control line hold the length field, which is 0400 for every
            // chunk.
            EXPECT_EQ(line.substr(24, 4), "0400");
        }
    }
}

// Without a code the fault uses 31 and the tool exits 1. A refused fault exits 2, and the first
// output line names the text that was refused.
TEST_F(WriteFx3Tool, TransferFaultTakesTheUpdatesSpellingAndDefaultCode)
{
    EXPECT_EQ(Run("--fault fx3-transfer=2"), 1);
    const std::vector<std::string> out = ReadLines("out.txt");
    EXPECT_NE(std::find(out.begin(), out.end(), "result 31"), out.end());

    // One grammar for every command: faults of other parts and other spellings are refused.
    for (const char* pszFault : {"transfer:2", "unplug=3", "no-monitor"}) {
        EXPECT_EQ(Run(std::string("--fault ") + pszFault), 2) << pszFault;
        const std::vector<std::string> refused = ReadLines("out.txt");
        ASSERT_FALSE(refused.empty()) << pszFault;
        EXPECT_NE(refused[0].find(pszFault), std::string::npos) << refused[0];
    }
}

TEST_F(WriteFx3Tool, TakesTheDisplaysFlagsAndRefusesUnknownOnes)
{
    // The display's flash timing means nothing to the FX3 writer, but the option is the same
    // on every command that drives the simulated display.
    ASSERT_EQ(Run("--slow-flash"), 0);
    EXPECT_EQ(Dump(), m_image);

    // pszSaid is a piece of the first output line, which must name the refused option.
    const struct {
        const char* pszArgs;
        const char* pszSaid;
    } kRefused[] = {
        {"--slow-flash --no-such-flag", "write-fx3: unknown option '--no-such-flag'"},
        {"--no-such-flag --slow-flash", "write-fx3: unknown option '--no-such-flag'"},
        {"--slow-flash --speed", "--speed takes super, high or full"},
    };
    for (const auto& refused : kRefused) {
        EXPECT_EQ(Run(refused.pszArgs), 2) << refused.pszArgs;
        const std::vector<std::string> out = ReadLines("out.txt");
        ASSERT_FALSE(out.empty()) << refused.pszArgs;
        EXPECT_NE(out[0].find(refused.pszSaid), std::string::npos) << out[0];
    }
}

TEST_F(WriteFx3Tool, WithoutAnImageFileWritesTheEmbeddedFx3Image)
{
    IResourceSource& resources = EmbeddedResources();
    const ResourceHandle hFound = resources.Find(kFirmwareResourceType, kFX3ImageResourceId);
    ASSERT_NE(hFound, nullptr);
    const ResourceHandle hLoaded = resources.Load(hFound);
    const uint8_t* pBytes = resources.Lock(hLoaded);
    ASSERT_NE(pBytes, nullptr);
    // The size comes from the found handle. The bytes are copied out before Free, so the copy
    // outlives the loaded resource.
    const std::vector<uint8_t> embedded(pBytes, pBytes + resources.Size(hFound));
    resources.Free(hLoaded);

    ASSERT_EQ(Run("", false), 0);
    EXPECT_EQ(embedded.size(), 151660u);
    EXPECT_EQ(Dump(), embedded);
}

} // namespace
