#include "platform/linux/ftdi_receive_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A chip that answers the host's bulk reads from a script: each entry is what one read brings
// (empty: nothing this time, fail: the transfer fails). Once the script is done it is silent.
class CScriptedChip {
public:
    struct Answer {
        Bytes bytes;
        bool bFail = false;
    };

    explicit CScriptedChip(std::deque<Answer> script) : m_script(std::move(script)) {}

    CFtdiReceiveQueue::PullFn Puller()
    {
        return [this](Bytes& rx, uint32_t nWaitMs) {
            ++m_nPulls;
            m_waits.push_back(nWaitMs);
            if (m_script.empty())
                return 0;
            Answer answer = std::move(m_script.front());
            m_script.pop_front();
            if (answer.bFail)
                return -1;
            rx.insert(rx.end(), answer.bytes.begin(), answer.bytes.end());
            return static_cast<int>(answer.bytes.size());
        };
    }

    int m_nPulls = 0;
    std::vector<uint32_t> m_waits;

private:
    std::deque<Answer> m_script;
};

// The wait limit of reads without a time-out, short so that the silent cases stay quick.
constexpr uint32_t kTestWaitLimitMs = 60;

struct ReadCase {
    const char* name;
    std::deque<CScriptedChip::Answer> script;
    uint32_t nReadTimeoutMs;
    uint32_t nToRead;
    D2xxStatus expectedStatus;
    Bytes expectedBytes;
    size_t nLeftQueued;
};

class FtdiReceiveQueueReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FtdiReceiveQueueReadTest, HandsOverWhatCameWithTheReadsStatus)
{
    const ReadCase& c = GetParam();
    CScriptedChip chip(c.script);
    CFtdiReceiveQueue queue(kTestWaitLimitMs);
    Bytes buffer(c.nToRead, 0xEE);
    uint32_t nRead = 12345;
    EXPECT_EQ(queue.Read(chip.Puller(), c.nReadTimeoutMs, buffer.data(), c.nToRead, &nRead),
              c.expectedStatus);
    ASSERT_EQ(nRead, c.expectedBytes.size());
    buffer.resize(nRead);
    EXPECT_EQ(buffer, c.expectedBytes);
    EXPECT_EQ(queue.Size(), c.nLeftQueued);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FtdiReceiveQueueReadTest,
    ::testing::Values(
        ReadCase{"AnswerInOnePiece", {{{0xFA, 0xAA}}}, 0, 2, kD2xxOk, {0xFA, 0xAA}, 0},
        ReadCase{"AnswerInPiecesWithGaps",
                 {{{0x01}}, {{}}, {{0x02, 0x03}}, {{}}, {{0x04}}},
                 0,
                 4,
                 kD2xxOk,
                 {0x01, 0x02, 0x03, 0x04},
                 0},
        ReadCase{"SurplusStaysQueued", {{{1, 2, 3, 4, 5}}}, 0, 2, kD2xxOk, {1, 2}, 3},
        // No time-out set: a silent or short answer ends at the limit as an error.
        ReadCase{"SilentChipWithoutTimeoutFails", {}, 0, 1, kD2xxIoError, {}, 0},
        ReadCase{"ShortAnswerWithoutTimeoutFails", {{{7, 8, 9}}}, 0, 5, kD2xxIoError, {7, 8, 9}, 0},
        // A time-out set: what came in time is the answer.
        ReadCase{"SilentChipWithTimeoutReadsNothing", {}, 40, 1, kD2xxOk, {}, 0},
        ReadCase{"ShortAnswerWithTimeoutIsTheAnswer", {{{7, 8, 9}}}, 40, 5, kD2xxOk, {7, 8, 9}, 0},
        // A failing transfer ends the read at once with what had come.
        ReadCase{"FailedTransferEndsTheRead",
                 {{{0x55}}, {{}, true}, {{0x66}}},
                 0,
                 2,
                 kD2xxIoError,
                 {0x55},
                 0},
        ReadCase{"FailedTransferEndsTheReadWithTimeout",
                 {{{}, true}, {{0x66}}},
                 1000,
                 1,
                 kD2xxIoError,
                 {},
                 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(FtdiReceiveQueueTest, QueuedBytesAreServedWithoutAskingTheChip)
{
    CScriptedChip chip({{{0x10, 0x20, 0x30}}});
    CFtdiReceiveQueue queue(kTestWaitLimitMs);
    ASSERT_EQ(queue.Fill(chip.Puller()), kD2xxOk);
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(chip.m_nPulls, 1);

    uint8_t b[3] = {};
    uint32_t nRead = 0;
    EXPECT_EQ(queue.Read(chip.Puller(), 0, b, 3, &nRead), kD2xxOk);
    EXPECT_EQ(nRead, 3u);
    EXPECT_EQ(chip.m_nPulls, 1);
    EXPECT_EQ(b[0], 0x10);
    EXPECT_EQ(b[2], 0x30);
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(FtdiReceiveQueueTest, FillReportsAFailedTransferAndKeepsWhatWasQueued)
{
    CScriptedChip chip({{{0x01, 0x02}}, {{}, true}});
    CFtdiReceiveQueue queue(kTestWaitLimitMs);
    EXPECT_EQ(queue.Fill(chip.Puller()), kD2xxOk);
    EXPECT_EQ(queue.Fill(chip.Puller()), kD2xxIoError);
    EXPECT_EQ(queue.Size(), 2u);
    queue.Clear();
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(FtdiReceiveQueueTest, StopsTakingFromTheChipWhenFull)
{
    std::deque<CScriptedChip::Answer> script;
    const Bytes block(64 * 1024, 0xAB);
    for (size_t n = 0; n <= CFtdiReceiveQueue::kLimit / block.size() + 1; ++n)
        script.push_back({block});
    CScriptedChip chip(script);
    CFtdiReceiveQueue queue(kTestWaitLimitMs);
    for (size_t n = 0; n < script.size(); ++n)
        ASSERT_EQ(queue.Fill(chip.Puller()), kD2xxOk);
    EXPECT_EQ(queue.Size(), CFtdiReceiveQueue::kLimit);
    EXPECT_EQ(static_cast<size_t>(chip.m_nPulls), CFtdiReceiveQueue::kLimit / block.size());
}

TEST(FtdiReceiveQueueTest, TransferWaitsStayWithinTheirBounds)
{
    // Each transfer waits no shorter than the floor and no longer than what is left of the
    // read, within the maximum.
    CScriptedChip chip({});
    CFtdiReceiveQueue queue(kTestWaitLimitMs);
    uint8_t b = 0;
    uint32_t nRead = 0;
    EXPECT_EQ(queue.Read(chip.Puller(), 4000000000u, &b, 0, &nRead), kD2xxOk);
    EXPECT_EQ(chip.m_nPulls, 0) << "a read of nothing asks for nothing";
    EXPECT_EQ(queue.Fill(chip.Puller()), kD2xxOk);
    EXPECT_EQ(queue.Read(chip.Puller(), 0, &b, 1, &nRead), kD2xxIoError);
    ASSERT_GE(chip.m_waits.size(), 2u);
    for (uint32_t nWaitMs : chip.m_waits) {
        EXPECT_GE(nWaitMs, CFtdiReceiveQueue::kMinTransferWaitMs);
        EXPECT_LE(nWaitMs, std::max(kTestWaitLimitMs, CFtdiReceiveQueue::kMinTransferWaitMs));
    }
}

TEST(FtdiReceiveQueueTest, WaitWithoutTimeoutLastsTheWholeLimit)
{
    // The limit is a lower bound of the wait: a read must not give up early on a slow chip.
    CScriptedChip chip({});
    CFtdiReceiveQueue queue(kTestWaitLimitMs);
    uint8_t b = 0;
    uint32_t nRead = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Read(chip.Puller(), 0, &b, 1, &nRead), kD2xxIoError);
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kTestWaitLimitMs));
}

} // namespace
