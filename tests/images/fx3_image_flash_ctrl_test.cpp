/*
 * Drives CFX3ImageFlashCtrl's Write and Read against a recording USB library that holds an erased
 * flash, and checks every vendor control transfer they send: request type, request, the flash
 * address spread over wValue and wIndex, and chunk length. The bulk-in packet size the fake's
 * descriptor reports stands for the link speed, which picks the chunk size. A progress log
 * captures each SetProgress call, so the tests pin the exact percent sequence, including what is
 * reported after a failure, a short transfer or a stop. Further cases cover null arguments, the
 * flash size limit and failures injected at a chosen transfer.
 */
#include "images/fx3_image_flash_ctrl.h"

#include "core/run_stop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Arbitrary handle; the shipped-image test checks that every transfer carries exactly this value.
constexpr UsbDeviceHandle kUsb = 0x77;

// A USB access library that records every control transfer, keeps what was written at its
// 24-bit address, answers reads from it, and fails the k-th transfer if asked.
class CRecordingUsb final : public IUsbAccessLibrary {
public:
    // Setup fields of one recorded transfer; the data itself goes to or comes from the fake flash,
    // not this record.
    struct Transfer {
        UsbDeviceHandle hUsb;
        uint8_t bRequestType, bRequest;
        uint16_t wValue, wIndex, wLength;
    };

    // The flash starts as 0xFF everywhere so tests can tell written bytes from untouched ones. The
    // descriptor's only varying field is wBulkInPacket, stored low byte first in the two bytes
    // before the final zero, and the controller's chunk size follows it.
    explicit CRecordingUsb(uint16_t wBulkInPacket) : m_flash(kFx3FlashSize, 0xFF)
    {
        const uint8_t descriptor[] = {9,
                                      2,
                                      25,
                                      0,
                                      1,
                                      1,
                                      0,
                                      0x80,
                                      50,
                                      9,
                                      4,
                                      0,
                                      0,
                                      1,
                                      0xFF,
                                      0,
                                      0,
                                      0,
                                      7,
                                      5,
                                      0x81,
                                      2,
                                      static_cast<uint8_t>(wBulkInPacket),
                                      static_cast<uint8_t>(wBulkInPacket >> 8),
                                      0};
        m_descriptor.assign(std::begin(descriptor), std::end(descriptor));
    }

    // Copies at most nBufferSize bytes but always reports the full descriptor length, so a caller
    // with a short buffer still learns the whole size.
    bool GetConfigurationDescriptor(UsbDeviceHandle, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override
    {
        std::memcpy(pBuffer, m_descriptor.data(),
                    std::min<size_t>(nBufferSize, m_descriptor.size()));
        *pnLength = static_cast<uint32_t>(m_descriptor.size());
        return true;
    }

    // Each transfer is recorded before any failure is injected, so transfers.size() counts the
    // failed or short one too; onTransfer sees that 1-based count before the transfer returns,
    // which lets a test act mid-transfer.
    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override
    {
        transfers.push_back({hUsb, bRequestType, bRequest, wValue, wIndex, wLength});
        if (onTransfer)
            onTransfer(transfers.size());
        // Compared with the 1-based count, so nFailAt 3 fails the third transfer, and GetLastError
        // then reports dwFailError.
        if (transfers.size() == nFailAt) {
            m_dwLastError = dwFailError;
            return false;
        }
        // A short transfer moves only the first wLength - nShortBy bytes, and says so.
        const uint16_t nMoved =
            transfers.size() == nShortAt ? static_cast<uint16_t>(wLength - nShortBy) : wLength;
        // Reverses the controller's encoding: wIndex holds address bits 23..8 and wValue's high
        // byte bits 7..0. For example, wValue 0x5681 with wIndex 0x1234 gives 0x123456, and
        // wValue's low byte plays no part.
        const uint32_t nAddress = (uint32_t{wIndex} << 8) | (wValue >> 8);
        // The request type alone picks the direction: vendor-out copies into the flash, anything
        // else copies out of it.
        if (bRequestType == kUsbRequestTypeVendorOut)
            std::memcpy(m_flash.data() + nAddress, pData, nMoved);
        else
            std::memcpy(pData, m_flash.data() + nAddress, nMoved);
        *pnTransferred = nMoved;
        return true;
    }

    uint32_t GetLastError() override { return m_dwLastError; }

    // The first n flash bytes, to compare with what a run wrote; n must not exceed kFx3FlashSize.
    std::vector<uint8_t> Flash(size_t n) const { return {m_flash.begin(), m_flash.begin() + n}; }
    // Preloads the flash from address 0 so that a read has known bytes to return.
    void Fill(const std::vector<uint8_t>& bytes)
    {
        std::copy(bytes.begin(), bytes.end(), m_flash.begin());
    }

    std::vector<Transfer> transfers;
    // The default of 0 never matches, since the count is at least 1 when compared; the same holds
    // for nShortAt.
    size_t nFailAt = 0;
    uint32_t dwFailError = 0;
    size_t nShortAt = 0;
    // Bytes withheld from the nShortAt-th transfer; when it equals the chunk length, nothing moves
    // at all.
    uint16_t nShortBy = 0;
    std::function<void(size_t nTransfer)> onTransfer;

private:
    std::vector<uint8_t> m_descriptor;
    std::vector<uint8_t> m_flash;
    uint32_t m_dwLastError = 0;
};

// Captures each progress report in order, keeping percents and captions in parallel vectors.
class CProgressLog final : public IProgressBarCtrl {
public:
    void SetProgress(float fPercent, const wchar_t* pszCaption) override
    {
        percents.push_back(fPercent);
        captions.push_back(pszCaption);
    }
    std::vector<float> percents;
    std::vector<std::wstring> captions;
};

// Deterministic pseudo-random bytes from a fixed-seed linear congruential step, taking the top
// byte of each state. Varied content makes misplaced or reordered chunks show up in the flash
// comparisons.
std::vector<uint8_t> Image(size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = 0x12345678;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

// Bulk-in packet sizes the fake reports for super, high and full speed; only the super-speed size
// yields 4096-byte chunks.
constexpr uint16_t kSuper = 1024, kHigh = 512, kFull = 64;

// Each address splits into wIndex = address >> 8 and wValue = (address & 0xFF) << 8 | 0x81. For
// example, 0x0000C0 gives wValue 0xC081 and wIndex 0.
TEST(Fx3FlashRequest, SpreadsTheAddressOverValueAndIndex)
{
    struct {
        uint32_t nAddress;
        uint16_t wValue, wIndex;
    } const cases[] = {
        {0x000000, 0x0081, 0x0000}, {0x025000, 0x0081, 0x0250}, {0x123456, 0x5681, 0x1234},
        {0x0000C0, 0xC081, 0x0000}, {0xFFFFFF, 0xFF81, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fx3FlashRequestValue(c.nAddress), c.wValue) << std::hex << c.nAddress;
        EXPECT_EQ(Fx3FlashRequestIndex(c.nAddress), c.wIndex) << std::hex << c.nAddress;
    }
}

// 151660 bytes at 4096 per transfer make 37 full chunks (151552 bytes) and a 108-byte tail at
// address 0x25000, hence wIndex 0x250.
TEST(Fx3ImageFlashCtrl, WritesTheShippedImageInThirtyEightSuperSpeedTransfers)
{
    CRecordingUsb usb(kSuper);
    CProgressLog progress;
    const std::vector<uint8_t> image = Image(151660);
    const uint64_t nCount = image.size();

    CFX3ImageFlashCtrl writer(usb, kUsb, &progress);
    EXPECT_EQ(writer.Write(image.data(), &nCount), 0u);

    ASSERT_EQ(usb.transfers.size(), 38u);
    for (size_t i = 0; i < 37; ++i) {
        const CRecordingUsb::Transfer& t = usb.transfers[i];
        EXPECT_EQ(t.hUsb, kUsb);
        EXPECT_EQ(t.bRequestType, 0x40);
        EXPECT_EQ(t.bRequest, 0x82);
        EXPECT_EQ(t.wValue, 0x0081);
        // Chunk i starts at i * 0x1000, whose bits above 8 give wIndex i * 0x10 while wValue stays
        // 0x0081.
        EXPECT_EQ(t.wIndex, i * 0x10);
        EXPECT_EQ(t.wLength, 4096);
    }
    EXPECT_EQ(usb.transfers[37].wValue, 0x0081);
    EXPECT_EQ(usb.transfers[37].wIndex, 0x0250);
    EXPECT_EQ(usb.transfers[37].wLength, 108);
    // One byte past the image is compared too and must still be the erased 0xFF, so the tail
    // transfer did not overrun.
    EXPECT_EQ(usb.Flash(image.size() + 1), [&] {
        auto f = image;
        f.push_back(0xFF);
        return f;
    }());

    // 0, one step per transfer, then 100.
    ASSERT_EQ(progress.percents.size(), 40u);
    EXPECT_EQ(progress.percents.front(), 0.0f);
    // The first step is 4096 of 151660 bytes, about 2.7008 percent; the exact comparison below
    // requires the same float result as 409600.0f / 151660.0f.
    EXPECT_NEAR(progress.percents[1], 2.70, 0.01);
    EXPECT_EQ(progress.percents[1], 409600.0f / 151660.0f);
    // Index 38 is the report after the last transfer; index 39 is a second, closing 100.
    EXPECT_EQ(progress.percents[38], 100.0f);
    EXPECT_EQ(progress.percents.back(), 100.0f);
    // Every caption must match exactly, spelling included.
    for (const std::wstring& caption : progress.captions)
        EXPECT_EQ(caption, L"Writting FX3(Flash) Data");
}

// At super speed both directions use 4096-byte chunks; below it, writes use 1024 and reads 64. For
// 10000 bytes read at 64 that is 157 transfers, the last of 16 bytes.
TEST(Fx3ImageFlashCtrl, ChunkSizesFollowTheLinkSpeed)
{
    struct {
        uint16_t wPacket;
        bool bWrite;
        uint16_t wChunk;
    } const cases[] = {
        {kSuper, true, 4096}, {kSuper, false, 4096}, {kHigh, true, 1024},
        {kHigh, false, 64},   {kFull, true, 1024},   {kFull, false, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wPacket << (c.bWrite ? " write" : " read"));
        CRecordingUsb usb(c.wPacket);
        std::vector<uint8_t> buffer = Image(10000);
        usb.Fill(buffer);
        const uint64_t nCount = buffer.size();
        CFX3ImageFlashCtrl ctrl(usb, kUsb, nullptr);
        std::vector<uint8_t> read(buffer.size());
        EXPECT_EQ(c.bWrite ? ctrl.Write(buffer.data(), &nCount) : ctrl.Read(read.data(), &nCount),
                  0u);
        // Ceiling division. The last-length check below holds only because 10000 is not a multiple
        // of any chunk size.
        ASSERT_EQ(usb.transfers.size(), (nCount + c.wChunk - 1) / c.wChunk);
        EXPECT_EQ(usb.transfers.front().wLength, c.wChunk);
        EXPECT_EQ(usb.transfers.back().wLength, nCount % c.wChunk);
        // 0x40 is the vendor host-to-device request type and 0xC0 the vendor device-to-host one.
        EXPECT_EQ(usb.transfers.front().bRequestType, c.bWrite ? 0x40 : 0xC0);
        if (!c.bWrite) {
            EXPECT_EQ(read, buffer);
        }
    }
}

// 256 bytes read at high speed come in four 64-byte chunks at addresses 0, 64, 128 and 192, which
// change only wValue's high byte.
TEST(Fx3ImageFlashCtrl, ReadsInSixtyFourByteChunksBelowSuperSpeed)
{
    CRecordingUsb usb(kHigh);
    const std::vector<uint8_t> stored = Image(256);
    usb.Fill(stored);
    CProgressLog progress;
    std::vector<uint8_t> buffer(256);
    const uint64_t nCount = buffer.size();

    EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, &progress).Read(buffer.data(), &nCount), 0u);

    ASSERT_EQ(usb.transfers.size(), 4u);
    const uint16_t values[] = {0x0081, 0x4081, 0x8081, 0xC081};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(usb.transfers[i].bRequestType, 0xC0);
        EXPECT_EQ(usb.transfers[i].wValue, values[i]);
        EXPECT_EQ(usb.transfers[i].wIndex, 0);
        EXPECT_EQ(usb.transfers[i].wLength, 64);
    }
    EXPECT_EQ(buffer, stored);
    // 0 before the first transfer, 25 per chunk, then 100 twice: once after the fourth transfer
    // and once to close the run.
    EXPECT_EQ(progress.percents, (std::vector<float>{0, 25, 50, 75, 100, 100}));
    EXPECT_EQ(progress.captions.front(), L"Reading FX3(Flash) Data");
}

// A zero count sends no transfer, but the owner still sees the run open at 0 and close at 100.
TEST(Fx3ImageFlashCtrl, CountZeroSendsNothingAndReportsZeroThenHundred)
{
    CRecordingUsb usb(kSuper);
    CProgressLog progress;
    const uint64_t nCount = 0;
    // A valid one-byte buffer, so only the count decides the outcome.
    const uint8_t byte = 0;
    EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, &progress).Write(&byte, &nCount), 0u);
    EXPECT_TRUE(usb.transfers.empty());
    EXPECT_EQ(progress.percents, (std::vector<float>{0, 100}));
}

// A 300-byte image fits in one 4096-byte chunk and is sent with its exact length, not padded.
TEST(Fx3ImageFlashCtrl, ImageSmallerThanAChunkIsOneTransferAtAddressZero)
{
    CRecordingUsb usb(kSuper);
    const std::vector<uint8_t> image = Image(300);
    const uint64_t nCount = image.size();
    EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, nullptr).Write(image.data(), &nCount), 0u);
    ASSERT_EQ(usb.transfers.size(), 1u);
    EXPECT_EQ(usb.transfers[0].wValue, 0x0081);
    EXPECT_EQ(usb.transfers[0].wIndex, 0x0000);
    EXPECT_EQ(usb.transfers[0].wLength, 300);
    EXPECT_EQ(usb.Flash(300), image);
}

// The third of five 4096-byte chunks fails, so progress shows 0, 20 and 40 for the two that
// succeeded, then 100 to close the run. A library error is passed back as is, but a failure whose
// error is 0 is reported as 87, so a failed run never returns 0.
TEST(Fx3ImageFlashCtrl, FailureOnTheThirdTransferStopsWithItsCode)
{
    struct {
        uint32_t dwLibraryError, dwResult;
    } const cases[] = {{31, 31}, {1167, 1167}, {0, 87}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dwLibraryError);
        CRecordingUsb usb(kSuper);
        usb.nFailAt = 3;
        usb.dwFailError = c.dwLibraryError;
        CProgressLog progress;
        const std::vector<uint8_t> image = Image(5 * 4096);
        const uint64_t nCount = image.size();

        EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, &progress).Write(image.data(), &nCount),
                  c.dwResult);

        EXPECT_EQ(usb.transfers.size(), 3u);
        EXPECT_EQ(progress.percents, (std::vector<float>{0, 20, 40, 100}));
        // The two chunks sent before stay; nothing after them was written.
        std::vector<uint8_t> expected(image.begin(), image.begin() + 2 * 4096);
        // Everything from the failed chunk on must still be the erased 0xFF.
        expected.resize(image.size(), 0xFF);
        EXPECT_EQ(usb.Flash(image.size()), expected);
    }
}

// A transfer that the library calls a success but that moved fewer bytes than its chunk would
// leave a hole in the flash behind a stage counted as written.
TEST(Fx3ImageFlashCtrl, ShortTransferFailsWithNothingSentAfterIt)
{
    // Write runs at super speed (4096-byte chunks) and read at high speed (64-byte chunks); a
    // shortfall equal to the chunk moves nothing. A short write returns 29 and a short read 30.
    struct {
        bool bWrite;
        uint16_t nShortBy;
        uint32_t dwResult;
    } const cases[] = {{true, 1, 29}, {true, 4096, 29}, {false, 1, 30}, {false, 64, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bWrite ? "write" : "read");
        SCOPED_TRACE(c.nShortBy);
        CRecordingUsb usb(c.bWrite ? kSuper : kHigh);
        // The second transfer comes up short, so only the first counts as complete, and nothing
        // may be sent after the short one.
        usb.nShortAt = 2;
        usb.nShortBy = c.nShortBy;
        CProgressLog progress;
        std::vector<uint8_t> image = Image(5 * 4096);
        const uint64_t nCount = image.size();
        CFX3ImageFlashCtrl writer(usb, kUsb, &progress);

        EXPECT_EQ(c.bWrite ? writer.Write(image.data(), &nCount)
                           : writer.Read(image.data(), &nCount),
                  c.dwResult);

        EXPECT_EQ(usb.transfers.size(), 2u);
        // As after a failure, the run still closes with a 100 report.
        EXPECT_EQ(progress.percents.back(), 100.0f);
    }
}

// The run is stopped while its third transfer is under way: no transfer follows it, and the
// owner hears nothing more.
TEST(Fx3ImageFlashCtrl, StoppedRunSendsNothingMoreAndReportsNothingMore)
{
    CRecordingUsb usb(kSuper);
    std::stop_source stop;
    // Fires inside the third transfer, after it is recorded and before it returns, so the stop
    // arrives while that transfer is under way.
    usb.onTransfer = [&](size_t n) {
        if (n == 3)
            stop.request_stop();
    };
    CProgressLog progress;
    const std::vector<uint8_t> image = Image(5 * 4096);
    const uint64_t nCount = image.size();
    // While this scope is alive, the controller's runs observe this token's stop request and end
    // with 995.
    const CRunStopScope scope(stop.get_token());

    EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, &progress).Write(image.data(), &nCount), 995u);

    EXPECT_EQ(usb.transfers.size(), 3u);
    // The third transfer completes but gets no progress step, and unlike a failure no closing 100
    // follows.
    EXPECT_EQ(progress.percents, (std::vector<float>{0, 20, 40}));

    // Stopped before it began, it sends nothing.
    CRecordingUsb idle(kSuper);
    // The token is still stopped and the scope still open, so a new run returns 995 before its
    // first transfer.
    EXPECT_EQ(CFX3ImageFlashCtrl(idle, kUsb, &progress).Write(image.data(), &nCount), 995u);
    EXPECT_TRUE(idle.transfers.empty());
}

// 9000 bytes at high speed are nine 1024-byte writes, the last of 808 bytes; the transfers must be
// identical whether or not progress is reported.
TEST(Fx3ImageFlashCtrl, WithoutProgressObjectTheTransfersAreTheSame)
{
    const std::vector<uint8_t> image = Image(9000);
    const uint64_t nCount = image.size();
    CRecordingUsb withProgress(kHigh), without(kHigh);
    CProgressLog progress;
    // Its result is not checked; this run only supplies the reference transfers.
    CFX3ImageFlashCtrl(withProgress, kUsb, &progress).Write(image.data(), &nCount);
    EXPECT_EQ(CFX3ImageFlashCtrl(without, kUsb, nullptr).Write(image.data(), &nCount), 0u);
    ASSERT_EQ(without.transfers.size(), withProgress.transfers.size());
    for (size_t i = 0; i < without.transfers.size(); ++i) {
        EXPECT_EQ(without.transfers[i].wValue, withProgress.transfers[i].wValue);
        EXPECT_EQ(without.transfers[i].wIndex, withProgress.transfers[i].wIndex);
        EXPECT_EQ(without.transfers[i].wLength, withProgress.transfers[i].wLength);
    }
    EXPECT_EQ(without.Flash(image.size()), image);
}

// One byte over kFx3FlashSize is refused with 87 by both Write and Read, before any transfer or
// progress report.
TEST(Fx3ImageFlashCtrl, ImageAboveTheSixteenMebibyteFlashIsRefusedBeforeAnyTransfer)
{
    std::vector<uint8_t> image(kFx3FlashSize + 1, 0x5A);
    CProgressLog progress;
    {
        CRecordingUsb usb(kSuper);
        const uint64_t nCount = image.size();
        EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, &progress).Write(image.data(), &nCount), 87u);
        EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, &progress).Read(image.data(), &nCount), 87u);
        EXPECT_TRUE(usb.transfers.empty());
        EXPECT_TRUE(progress.percents.empty());
    }
    {
        // Exactly the flash's size fits: the last chunk ends at address 0xFFFFFF.
        CRecordingUsb usb(kSuper);
        // kFx3FlashSize at 4096 per transfer is 4096 transfers; the last starts at 0xFFF000,
        // giving wIndex 0xFFF0.
        const uint64_t nCount = kFx3FlashSize;
        EXPECT_EQ(CFX3ImageFlashCtrl(usb, kUsb, nullptr).Write(image.data(), &nCount), 0u);
        ASSERT_EQ(usb.transfers.size(), 4096u);
        EXPECT_EQ(usb.transfers.back().wValue, 0x0081);
        EXPECT_EQ(usb.transfers.back().wIndex, 0xFFF0);
        EXPECT_EQ(usb.Flash(16), std::vector<uint8_t>(16, 0x5A));
    }
}

// A null buffer or a null count is refused with 87 in either direction, and nothing is sent.
TEST(Fx3ImageFlashCtrl, MissingBufferOrCountIsRefused)
{
    CRecordingUsb usb(kSuper);
    const uint64_t nCount = 16;
    uint8_t buffer[16] = {};
    CFX3ImageFlashCtrl ctrl(usb, kUsb, nullptr);
    EXPECT_EQ(ctrl.Write(nullptr, &nCount), 87u);
    EXPECT_EQ(ctrl.Read(nullptr, &nCount), 87u);
    EXPECT_EQ(ctrl.Write(buffer, nullptr), 87u);
    EXPECT_EQ(ctrl.Read(buffer, nullptr), 87u);
    EXPECT_TRUE(usb.transfers.empty());
}

} // namespace
