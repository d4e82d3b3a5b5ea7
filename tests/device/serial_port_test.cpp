/*
 * Drives CSerialPort against a CSimSerialResponder that runs on a CVirtualClock, so every wait in
 * the port's exchange advances simulated time instead of real time. Each case sets the responder's
 * reply bytes, pauses or fault, opens a port on the responder's port number and calls
 * QueryVersion. It then checks the returned status, the bytes the responder received, and whether
 * the fixture's version buffer was written. Parameterized suites cover rejected replies, pauses
 * inside the read budget, simulated faults, and device calls that fail one kind at a time. The
 * static frame checks and DispFwVersionFromText are also run directly on byte arrays.
 */
#include "device/serial_port.h"
#include "device/version_text.h"
#include "sim/sim_serial_responder.h"
#include "sim/virtual_clock.h"
#include "sim/wire_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using std::chrono::microseconds;
using Bytes = std::vector<uint8_t>;

namespace {

// The exact bytes QueryVersion is expected to send; the tests compare the responder's Received()
// against it, or against two copies of it when a second attempt is made.
const Bytes kRequest = {0x59, 0x07, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF, 0x0B};

// 59 0E 01 01 03 41 08 "01.04.00" DD
const Bytes kAccepted010400 = {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30,
                               0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30, 0xDD};

// Concatenates nTimes copies of bytes, for example two copies of the nine-byte request give
// eighteen bytes; a count of zero or less gives an empty vector.
Bytes Repeated(const Bytes& bytes, int nTimes)
{
    Bytes out;
    for (int i = 0; i < nTimes; ++i)
        out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Reads all kVersionTextSize bytes, embedded zeros included, so a padded text compares equal only
// to a string built with its explicit length, such as the nine-byte "01.04.00\0".
std::string Text(const VersionText& abVersion)
{
    return std::string(reinterpret_cast<const char*>(abVersion), kVersionTextSize);
}

class SerialPortTest : public ::testing::Test {
protected:
    // Fills the buffer with 0xEE before each case so that any write by QueryVersion, even a zero,
    // can be told apart from an untouched buffer.
    SerialPortTest() { std::memset(m_abVersion, 0xEE, sizeof(m_abVersion)); }

    // True only if every byte is still 0xEE; failing queries are expected to leave the caller's
    // buffer as it was.
    bool VersionUntouched() const
    {
        return std::all_of(std::begin(m_abVersion), std::end(m_abVersion),
                           [](uint8_t b) { return b == 0xEE; });
    }

    // Declared before m_display because the responder is constructed with a reference to it, and
    // members are constructed in declaration order.
    CVirtualClock m_clock;
    CSimSerialResponder m_display{m_clock};
    // The buffer QueryVersion writes on success; the constructor's fill marks it as untouched.
    VersionText m_abVersion;
};

// --- Replies on the wire -----------------------------------------------------------------------

TEST_F(SerialPortTest, AcceptsVersionReplyAndPadsEightByteTextWithZero)
{
    m_display.SetReplyBytes(kAccepted010400);
    // The third argument is 1 here; in the other cases it yields two requests on the wire where 0
    // yields one, so it sets how many extra attempts follow a failed one.
    CSerialPort port(m_display, m_display.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());

    EXPECT_EQ(port.QueryVersion(m_abVersion), 0);
    // Eight text bytes come on the wire and the ninth byte of the buffer is filled with zero.
    EXPECT_EQ(Text(m_abVersion), std::string("01.04.00\0", 9));
    EXPECT_EQ(m_display.Received(), kRequest);
    // The zero ninth byte does not take part in the conversion: the six digits give 0x010400.
    EXPECT_EQ(DispFwVersionFromText(m_abVersion), 0x010400u);
}

TEST_F(SerialPortTest, AcceptsNineByteVersionTextWhole)
{
    // 59 0F 01 01 03 41 09 "01.04.00." 0D
    m_display.SetReplyBytes({0x59, 0x0F, 0x01, 0x01, 0x03, 0x41, 0x09, 0x30, 0x31, 0x2E, 0x30, 0x34,
                             0x2E, 0x30, 0x30, 0x2E, 0x0D});
    CSerialPort port(m_display, m_display.PortNumber(), 1);

    EXPECT_EQ(port.QueryVersion(m_abVersion), 0);
    // A nine-byte payload fills the buffer without padding, so the text compares equal to a plain
    // nine-character string.
    EXPECT_EQ(Text(m_abVersion), "01.04.00.");
}

// One reply the port has to reject, and the status the tests expect QueryVersion to return for it.
struct ReplyCase {
    const char* pszName;
    Bytes reply;
    int32_t nStatus;
};

class SerialReplyTest : public SerialPortTest, public ::testing::WithParamInterface<ReplyCase> {};

// Every failing reply is answered the same way on both attempts, so the retry sends the request
// a second time and the last attempt's status comes back.
TEST_P(SerialReplyTest, RejectsReplyOnEveryAttempt)
{
    // The same reply bytes are served for each request, so both attempts fail the same way.
    m_display.SetReplyBytes(GetParam().reply);
    CSerialPort port(m_display, m_display.PortNumber(), 1);

    EXPECT_EQ(port.QueryVersion(m_abVersion), GetParam().nStatus);
    EXPECT_EQ(m_display.Received(), Repeated(kRequest, 2));
    EXPECT_TRUE(VersionUntouched());
}

// Refusals give -5 only with a one-byte payload; a two-byte refusal is rejected as malformed with
// -4, like every frame whose start, length, direction, command, constant or checksum is off.
INSTANTIATE_TEST_SUITE_P(
    Replies, SerialReplyTest,
    ::testing::Values(
        ReplyCase{"Refusal", {0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5B}, -5},
        ReplyCase{"RefusalWithOtherPayloadByte",
                  {0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x7A, 0xD5},
                  -5},
        ReplyCase{"RefusalWithTwoBytePayload",
                  {0x59, 0x08, 0x01, 0x01, 0x03, 0x4E, 0x02, 0x00, 0x00, 0x5D},
                  -4},
        ReplyCase{"WrongChecksum",
                  {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0x30, 0xDC},
                  -4},
        ReplyCase{"SevenBytePayload",
                  {0x59, 0x0D, 0x01, 0x01, 0x03, 0x41, 0x07, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0xAB},
                  -4},
        ReplyCase{"TenBytePayload",
                  {0x59, 0x10, 0x01, 0x01, 0x03, 0x41, 0x0A, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0x30, 0x2E, 0x31, 0x40},
                  -4},
        ReplyCase{"AcceptedWithOneBytePayload",
                  {0x59, 0x07, 0x01, 0x01, 0x03, 0x41, 0x01, 0x00, 0x4E},
                  -4},
        ReplyCase{"DirectionOfARequest",
                  {0x59, 0x0E, 0x01, 0x00, 0x03, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0x30, 0xDC},
                  -4},
        ReplyCase{"OtherCommand",
                  {0x59, 0x0E, 0x01, 0x01, 0x04, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0x30, 0xDE},
                  -4},
        ReplyCase{"ConstantNotOne",
                  {0x59, 0x0E, 0x02, 0x01, 0x03, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0x30, 0xDE},
                  -4},
        ReplyCase{"WrongStartByte",
                  {0x58, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30, 0x31, 0x2E, 0x30, 0x34, 0x2E,
                   0x30, 0x30, 0xDD},
                  -4},
        ReplyCase{"LengthZero", {0x59, 0x00}, -4},
        ReplyCase{"LengthBelowSeven", {0x59, 0x06, 0x01, 0x01, 0x03, 0x41, 0x00, 0x4C}, -4},
        ReplyCase{"LengthBelowPayloadPlusSix",
                  {0x59, 0x07, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30, 0x85},
                  -4}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.pszName; });

// --- Time limits, on the display's virtual clock -----------------------------------------------

TEST_F(SerialPortTest, SilenceGivesNoReplyAfterOneSecond)
{
    // With no reply at all, QueryVersion returns -3; the third argument 0 gives a single attempt,
    // so only one wait is measured.
    m_display.SetFault(ESimSerialFault::Silence);
    CSerialPort port(m_display, m_display.PortNumber(), 0);

    // The virtual clock advances only as the simulated line and the port's reads consume time, so
    // elapsed virtual time measures the port's own limits.
    const microseconds start = m_clock.Now();
    EXPECT_EQ(port.QueryVersion(m_abVersion), -3);
    const microseconds elapsed = m_clock.Now() - start;

    // The request's own time on the line comes on top of the limit.
    EXPECT_GE(elapsed, 1000ms);
    // The 9 is the length of kRequest, whose bytes take one byte time each on the line; the extra
    // 1 ms is slack.
    EXPECT_LT(elapsed, 1000ms + 9 * CSimSerialResponder::kByteTime + 1ms);
    EXPECT_TRUE(VersionUntouched());
}

TEST_F(SerialPortTest, SilenceWithRetryWaitsOneSecondPerAttempt)
{
    m_display.SetFault(ESimSerialFault::Silence);
    CSerialPort port(m_display, m_display.PortNumber(), 1);

    const microseconds start = m_clock.Now();
    EXPECT_EQ(port.QueryVersion(m_abVersion), -3);
    // Two attempts with a one-second limit each give at least 2000 ms in total, and the upper
    // bound keeps the second attempt from starting late.
    EXPECT_GE(m_clock.Now() - start, 2000ms);
    EXPECT_LT(m_clock.Now() - start, 2010ms);
    EXPECT_EQ(m_display.QueryCount(), 2u);
}

TEST_F(SerialPortTest, StartByteThenSilenceGivesBadReplyAfterFiveSecondsMore)
{
    // The trace records each read the port makes, so the number of empty reads can be counted.
    CWireTrace trace;
    m_display.SetTrace(&trace);
    // Only the start byte is sent, so the first read succeeds and every later read returns
    // nothing.
    m_display.SetReplyBytes({0x59});
    CSerialPort port(m_display, m_display.PortNumber(), 0);

    const microseconds start = m_clock.Now();
    EXPECT_EQ(port.QueryVersion(m_abVersion), -4);
    const microseconds elapsed = m_clock.Now() - start;

    // The start byte comes within milliseconds; the length byte is then awaited for 5000 ms in
    // a hundred reads of 50 ms.
    EXPECT_GE(elapsed, 5000ms);
    EXPECT_LT(elapsed, 5010ms);
    const std::vector<std::string> lines = trace.Lines();
    // Trace lines give the requested count and the received bytes in hex, so the one byte 0x59
    // read shows as "serial read 1 59" and an empty read as "serial read 0 ".
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "serial read 1 59"), 1);
    // Exactly 100 empty reads of 50 ms add up to the 5000 ms budget, after which the port gives up
    // with -4 instead of -3.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "serial read 0 "), 100);
}

// Each pause is a reply byte index, where 1 is the length byte, paired with the delay before that
// byte is sent.
struct PauseCase {
    const char* pszName;
    std::vector<SimReplyPause> pauses;
    int32_t nStatus;
};

class SerialPauseTest : public SerialPortTest, public ::testing::WithParamInterface<PauseCase> {};

// After the start byte the rest of the frame shares one 5000 ms budget: what the length byte
// used up is missing for the bytes after it.
TEST_P(SerialPauseTest, RestOfFrameGetsWhatIsLeftOfTheBudget)
{
    m_display.SetReplyBytes(kAccepted010400);
    // Pauses are applied to the valid reply, so any failure comes from timing alone.
    m_display.SetReplyPauses(GetParam().pauses);
    CSerialPort port(m_display, m_display.PortNumber(), 0);

    EXPECT_EQ(port.QueryVersion(m_abVersion), GetParam().nStatus);
}

// Pauses adding up to under 5000 ms pass, for example 2000 ms plus 2000 ms; 2000 ms plus 3500 ms
// is 5500 ms and fails with -4, as does a single 5000 ms wait for the length byte.
INSTANTIATE_TEST_SUITE_P(
    Pauses, SerialPauseTest,
    ::testing::Values(PauseCase{"LengthAfterFourSeconds", {{1, 4000ms}}, 0},
                      PauseCase{"LengthAfterFiveSeconds", {{1, 5000ms}}, -4},
                      PauseCase{"RestAfterFourSeconds", {{2, 4000ms}}, 0},
                      PauseCase{"LengthAfterTwoRestAfterTwo", {{1, 2000ms}, {2, 2000ms}}, 0},
                      PauseCase{
                          "LengthAfterTwoRestAfterThreeAndAHalf", {{1, 2000ms}, {2, 3500ms}}, -4},
                      PauseCase{"LastByteLate", {{15, 5500ms}}, -4},
                      // The budget is charged 50 ms for each poll that came back empty: the
                      // length byte 2025 ms on cost 40 polls, and the rest has 3000 ms, so a
                      // whole exchange may end up to one poll past the 5000 ms.
                      PauseCase{"LengthInAPollRestJustInTime", {{1, 2025ms}, {2, 2990ms}}, 0},
                      PauseCase{"LengthInAPollRestJustLate", {{1, 2025ms}, {2, 3010ms}}, -4}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.pszName; });

// The budget ends before the frame's last two bytes come. Had they been taken as zeros, the
// frame would pass its check: the bytes that did come sum to 0 modulo 256, the checksum a
// zero byte would match. A frame is taken whole or not at all.
TEST_F(SerialPortTest, FrameCutShortByTheBudgetIsRejectedEvenWhenItsMissingBytesWouldSumRight)
{
    // 59 0E 01 01 03 41 08 "01.07~05" 35
    const Bytes reply = {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30,
                         0x31, 0x2E, 0x30, 0x37, 0x7E, 0x30, 0x35, 0x35};
    // Sums bytes 1 through 13, leaving out the start byte and the two late bytes, with uint8_t
    // wrapping to stay modulo 256.
    uint8_t nSum = 0;
    for (size_t i = 1; i < 14; ++i)
        nSum = static_cast<uint8_t>(nSum + reply[i]);
    // Guards the premise of the case: if the reply bytes were edited and no longer summed to 0,
    // the rejection below would prove nothing.
    ASSERT_EQ(nSum, 0) << "the bytes before the late ones must sum to 0";

    m_display.SetReplyBytes(reply);
    // Byte 14 and everything after it comes 5500 ms late, past the 5000 ms budget.
    m_display.SetReplyPauses({{14, 5500ms}});
    CSerialPort port(m_display, m_display.PortNumber(), 0);

    EXPECT_EQ(port.QueryVersion(m_abVersion), -4);
    EXPECT_TRUE(VersionUntouched());
}

TEST_F(SerialPortTest, FirstByteCountsOnlyWithinOneSecond)
{
    // The reply's first byte takes one byte time on the line after the delay.
    struct {
        std::chrono::microseconds delay;
        int32_t nStatus;
    } const cases[] = {{1000ms - 2 * CSimSerialResponder::kByteTime, 0}, {1000ms + 1ms, -3}};
    for (const auto& c : cases) {
        // A new clock and responder for each case, so one case's elapsed time and open port do not
        // carry into the next.
        CVirtualClock clock;
        CSimSerialResponder display(clock);
        display.SetFault(ESimSerialFault::LateReply);
        display.SetLateReplyDelay(c.delay);
        CSerialPort port(display, display.PortNumber(), 0);
        // Streams the delay in microseconds so that a failure shows which case it was.
        EXPECT_EQ(port.QueryVersion(m_abVersion), c.nStatus) << c.delay.count() << " us";
    }
}

TEST_F(SerialPortTest, LateReplyToFirstRequestIsReadBySecondAttempt)
{
    // The second argument 1 makes only the first request's reply late; 1500 ms is past the first
    // attempt's one-second limit.
    m_display.SetFault(ESimSerialFault::LateReply, 1);
    m_display.SetLateReplyDelay(1500ms);
    CSerialPort port(m_display, m_display.PortNumber(), 1);

    // The second attempt succeeds with the expected text even though its request was sent after
    // the first reply was already under way.
    EXPECT_EQ(port.QueryVersion(m_abVersion), 0);
    EXPECT_EQ(Text(m_abVersion), std::string("01.04.00\0", 9));
    EXPECT_EQ(m_display.Received(), Repeated(kRequest, 2));
}

TEST_F(SerialPortTest, SetsReadLimitsOfTheExchangeOnThePort)
{
    m_display.SetReplyBytes(kAccepted010400);
    CSerialPort port(m_display, m_display.PortNumber(), 1);
    ASSERT_EQ(port.QueryVersion(m_abVersion), 0);

    // The frame's rest was read with what was left of the 5000 ms budget: the length byte was
    // there at the first 50 ms read.
    const SerialTimeouts timeouts = m_display.Timeouts();
    EXPECT_EQ(timeouts.nReadIntervalMs, 0u);
    EXPECT_EQ(timeouts.nReadTotalMultiplierMs, 0u);
    EXPECT_EQ(timeouts.nReadTotalConstantMs, 5000u);
}

// --- The simulated display's faults, through the port ------------------------------------------

struct FaultCase {
    const char* pszName;
    ESimSerialFault fault;
    uint32_t nTimes;
    int32_t nStatus;
    uint32_t nQueries;
};

class SerialFaultTest : public SerialPortTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SerialFaultTest, QueryEndsWithStatusOfLastAttempt)
{
    // A version text other than the one in kAccepted010400, so a successful parse proves the
    // responder's own reply was read.
    m_display.SetVersionText("02.10.07");
    m_display.SetFault(GetParam().fault, GetParam().nTimes);
    CSerialPort port(m_display, m_display.PortNumber(), 1);

    EXPECT_EQ(port.QueryVersion(m_abVersion), GetParam().nStatus);
    EXPECT_EQ(m_display.QueryCount(), GetParam().nQueries);
    // On success the digits of "02.10.07" must give 0x021007; on failure the buffer must keep its
    // 0xEE fill.
    if (GetParam().nStatus == 0)
        EXPECT_EQ(DispFwVersionFromText(m_abVersion), 0x021007u);
    else
        EXPECT_TRUE(VersionUntouched());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialFaultTest,
    ::testing::Values(
        FaultCase{"None", ESimSerialFault::None, CSimSerialResponder::kAlways, 0, 1},
        FaultCase{"Refuse", ESimSerialFault::Refuse, CSimSerialResponder::kAlways, -5, 2},
        FaultCase{"CorruptChecksum", ESimSerialFault::CorruptChecksum, CSimSerialResponder::kAlways,
                  -4, 2},
        FaultCase{"CorruptChecksumOnce", ESimSerialFault::CorruptChecksum, 1, 0, 2},
        FaultCase{"Silence", ESimSerialFault::Silence, CSimSerialResponder::kAlways, -3, 2},
        FaultCase{"SilenceOnce", ESimSerialFault::Silence, 1, 0, 2},
        FaultCase{"Garbage", ESimSerialFault::Garbage, CSimSerialResponder::kAlways, -4, 2},
        FaultCase{"LateReply", ESimSerialFault::LateReply, CSimSerialResponder::kAlways, 0, 2}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.pszName; });

// --- Opening and closing -----------------------------------------------------------------------

TEST_F(SerialPortTest, OpenSetsLineForTheDisplayAndKeepsOtherSettings)
{
    CSerialPort port(m_display, m_display.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());

    // The settings as the port left them on the responder after opening.
    const SerialLineSettings s = m_display.LineSettings();
    EXPECT_EQ(s.nBaudRate, 38400u);
    EXPECT_EQ(s.nDataBits, 8);
    EXPECT_EQ(s.parity, ESerialParity::Even);
    EXPECT_EQ(s.stopBits, ESerialStopBits::One);
    EXPECT_TRUE(s.bBinary);
    EXPECT_TRUE(s.bParityCheck);
    EXPECT_FALSE(s.bOutxCtsFlow);
    EXPECT_FALSE(s.bOutxDsrFlow);
    EXPECT_EQ(s.dtrControl, ESerialDtrControl::Disable);
    EXPECT_FALSE(s.bDsrSensitivity);
    EXPECT_FALSE(s.bOutX);
    EXPECT_FALSE(s.bInX);
    // What the port had before and the display does not care about stays.
    EXPECT_EQ(s.rtsControl, ESerialRtsControl::Enable);
    EXPECT_TRUE(s.bTxContinueOnXoff);
    EXPECT_EQ(s.nXonLimit, 2048);
    EXPECT_EQ(s.nXoffLimit, 512);
    EXPECT_EQ(s.chXon, 0x11);
    EXPECT_EQ(s.chXoff, 0x13);
}

TEST_F(SerialPortTest, PortThatDoesNotExistStaysClosed)
{
    // No device answers one above the responder's port number, so opening fails.
    CSerialPort port(m_display, m_display.PortNumber() + 1, 1);
    EXPECT_FALSE(port.IsOpen());
    // A closed port returns -2 without writing anything to the line.
    EXPECT_EQ(port.QueryVersion(m_abVersion), -2);
    EXPECT_TRUE(m_display.Received().empty());
}

TEST_F(SerialPortTest, PortIsNotShared)
{
    CSerialPort first(m_display, m_display.PortNumber(), 1);
    // While first holds the device, a second open of the same number fails.
    CSerialPort second(m_display, m_display.PortNumber(), 1);
    EXPECT_TRUE(first.IsOpen());
    EXPECT_FALSE(second.IsOpen());
}

TEST_F(SerialPortTest, CloseAndDestructionReleaseThePort)
{
    {
        CSerialPort port(m_display, m_display.PortNumber(), 1);
        // The responder reports whether any port currently holds its device.
        EXPECT_TRUE(m_display.IsOpen());
        port.Close();
        EXPECT_FALSE(port.IsOpen());
        EXPECT_FALSE(m_display.IsOpen());
        port.Close(); // closing twice is harmless
    }
    {
        // Reopening succeeds after the explicit Close; the port is then released by its destructor
        // at the end of the block alone.
        CSerialPort port(m_display, m_display.PortNumber(), 1);
        EXPECT_TRUE(port.IsOpen());
    }
    EXPECT_FALSE(m_display.IsOpen());
}

TEST_F(SerialPortTest, UnpluggedDisplayFailsTheCallsOfThePort)
{
    CSerialPort port(m_display, m_display.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());
    // Unplugging after the open makes the already open port's calls fail, so QueryVersion returns
    // -2.
    m_display.SetPlugged(false);
    EXPECT_EQ(port.QueryVersion(m_abVersion), -2);
    EXPECT_TRUE(VersionUntouched());

    port.Close();
    // Opening a port again fails while the display stays unplugged.
    CSerialPort again(m_display, m_display.PortNumber(), 1);
    EXPECT_FALSE(again.IsOpen());
}

// A port whose calls fail one at a time, over the simulated display.
enum class EFailing { None, QueueSizes, GetLine, SetLine, GetTimeouts, SetTimeouts, Write, Read };

// Forwards each call to the wrapped device unless it is the one call kind chosen to fail; with
// EFailing::None every call is forwarded.
class CFailingDevice final : public ISerialDevice {
public:
    CFailingDevice(std::unique_ptr<ISerialDevice> inner, EFailing failing)
        : m_inner(std::move(inner)), m_failing(failing)
    {}
    bool SetQueueSizes(uint32_t nIn, uint32_t nOut) override
    {
        // The short-circuit means a failing call never reaches the inner device, so it sees no
        // side effect from it.
        return m_failing != EFailing::QueueSizes && m_inner->SetQueueSizes(nIn, nOut);
    }
    bool GetLineSettings(SerialLineSettings* p) override
    {
        return m_failing != EFailing::GetLine && m_inner->GetLineSettings(p);
    }
    bool SetLineSettings(const SerialLineSettings& s) override
    {
        return m_failing != EFailing::SetLine && m_inner->SetLineSettings(s);
    }
    bool GetTimeouts(SerialTimeouts* p) override
    {
        return m_failing != EFailing::GetTimeouts && m_inner->GetTimeouts(p);
    }
    bool SetTimeouts(const SerialTimeouts& t) override
    {
        return m_failing != EFailing::SetTimeouts && m_inner->SetTimeouts(t);
    }
    bool Write(const uint8_t* p, uint32_t n, uint32_t* pn) override
    {
        return m_failing != EFailing::Write && m_inner->Write(p, n, pn);
    }
    bool Read(uint8_t* p, uint32_t n, uint32_t* pn) override
    {
        return m_failing != EFailing::Read && m_inner->Read(p, n, pn);
    }

private:
    // Owned, so the inner device is released together with this wrapper when the port drops it.
    std::unique_ptr<ISerialDevice> m_inner;
    EFailing m_failing;
};

class CFailingOpener final : public ISerialDeviceOpener {
public:
    CFailingOpener(ISerialDeviceOpener& inner, EFailing failing)
        : m_inner(inner), m_failing(failing)
    {}
    // Wraps each device the inner opener returns; a failed open stays a null pointer and nothing
    // is wrapped.
    std::unique_ptr<ISerialDevice> Open(uint32_t nPortNumber) override
    {
        std::unique_ptr<ISerialDevice> inner = m_inner.Open(nPortNumber);
        if (!inner)
            return nullptr;
        return std::make_unique<CFailingDevice>(std::move(inner), m_failing);
    }

private:
    // Held by reference, so the inner opener must outlive this wrapper and the ports opened
    // through it.
    ISerialDeviceOpener& m_inner;
    EFailing m_failing;
};

struct FailingCallCase {
    const char* pszName;
    EFailing failing;
    bool bOpen;
    int32_t nStatus;
};

class SerialFailingCallTest : public SerialPortTest,
                              public ::testing::WithParamInterface<FailingCallCase> {};

TEST_P(SerialFailingCallTest, FailedCallOfThePortEndsOpenOrExchange)
{
    // The opener lives outside the port's scope, so the port is destroyed first and the responder
    // can then be checked for release.
    CFailingOpener opener(m_display, GetParam().failing);
    {
        CSerialPort port(opener, m_display.PortNumber(), 1);
        // Failing to set queue sizes or line settings leaves the port closed; failing to get or
        // set limits, write or read only fails the exchange.
        EXPECT_EQ(port.IsOpen(), GetParam().bOpen);
        EXPECT_EQ(port.QueryVersion(m_abVersion), GetParam().nStatus);
    }
    // Whatever failed, the port is closed again.
    EXPECT_FALSE(m_display.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SerialFailingCallTest,
    ::testing::Values(FailingCallCase{"None", EFailing::None, true, 0},
                      FailingCallCase{"QueueSizes", EFailing::QueueSizes, false, -2},
                      FailingCallCase{"SetLine", EFailing::SetLine, false, -2},
                      FailingCallCase{"Write", EFailing::Write, true, -2},
                      FailingCallCase{"Read", EFailing::Read, true, -2},
                      // Reads without their limits could wait forever.
                      FailingCallCase{"GetTimeouts", EFailing::GetTimeouts, true, -2},
                      FailingCallCase{"SetTimeouts", EFailing::SetTimeouts, true, -2}),
    [](const ::testing::TestParamInfo<FailingCallCase>& info) { return info.param.pszName; });

TEST_F(SerialPortTest, UnreadableLineSettingsStartFromZero)
{
    // GetLine is not in the table above because its failure does not stop the open.
    CFailingOpener opener(m_display, EFailing::GetLine);
    CSerialPort port(opener, m_display.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());

    const SerialLineSettings s = m_display.LineSettings();
    EXPECT_EQ(s.nBaudRate, 38400u);
    // With no settings read back, the fields the port does not set take the zero-filled start, not
    // the Enable and 0x11 kept in OpenSetsLineForTheDisplayAndKeepsOtherSettings.
    EXPECT_EQ(s.rtsControl, ESerialRtsControl::Disable);
    EXPECT_EQ(s.chXon, 0);
    EXPECT_EQ(port.QueryVersion(m_abVersion), 0);
}

// --- Frame checks ------------------------------------------------------------------------------

struct FrameCase {
    const char* pszName;
    Bytes frame;
    uint32_t nCheck;
    uint32_t nParse;
};

// No port or display is involved: both checks are static and are called directly on the bytes.
class SerialFrameCheckTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SerialFrameCheckTest, ClassifiesFrame)
{
    const Bytes& frame = GetParam().frame;
    EXPECT_EQ(CSerialPort::CheckFrame(frame.data(), frame.size()), GetParam().nCheck);
    // Zeroed so the parse writes into a defined buffer; its contents are not checked here.
    VersionText abVersion = {};
    EXPECT_EQ(CSerialPort::ParseVersionReply(frame.data(), frame.size(), abVersion),
              GetParam().nParse);
}

// In every row where CheckFrame gives a non-zero code, ParseVersionReply gives that same code;
// where it gives 0, the parse adds its own codes for the request direction, another command, a
// refusal and a one-byte accepted payload.
INSTANTIATE_TEST_SUITE_P(
    Frames, SerialFrameCheckTest,
    ::testing::Values(
        FrameCase{"Accepted", kAccepted010400, 0, 0}, FrameCase{"TheRequest", kRequest, 0, 5},
        FrameCase{"TwoBytes", {0x59, 0x0E}, 1, 1},
        // The start byte is looked at before the frame's length.
        FrameCase{"ShortWithWrongStart", {0x58, 0x0E, 0x01}, 3, 3},
        FrameCase{"ShorterThanLength", {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30}, 1, 1},
        FrameCase{"ConstantNotOne", {0x59, 0x07, 0x00, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5A}, 4, 4},
        FrameCase{"LengthBelowSeven", {0x59, 0x06, 0x01, 0x01, 0x03, 0x41, 0x00, 0x4C}, 2, 2},
        FrameCase{"PayloadLongerThanLength",
                  {0x59, 0x07, 0x01, 0x01, 0x03, 0x41, 0x02, 0x00, 0x4F},
                  2,
                  2},
        FrameCase{"ChecksumOff", {0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5C}, 9, 9},
        FrameCase{"Refusal", {0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5B}, 0, 7},
        FrameCase{"OtherCommand", {0x59, 0x07, 0x01, 0x01, 0x04, 0x41, 0x01, 0x00, 0x4F}, 0, 6},
        FrameCase{"AcceptedOneByte", {0x59, 0x07, 0x01, 0x01, 0x03, 0x41, 0x01, 0x00, 0x4E}, 0, 8},
        // Bytes after the checksum that the length counts are not part of the sum.
        FrameCase{"LengthBeyondPayload",
                  {0x59, 0x08, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5C, 0x99},
                  0,
                  7}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.pszName; });

// --- Version text ------------------------------------------------------------------------------

struct VersionTextCase {
    const char* pszName;
    // Each literal spells out nine bytes, a trailing zero included where the text has eight, and
    // only kVersionTextSize bytes are copied.
    const char* pszText; // nine bytes
    uint32_t nVersion;
};

class VersionTextTest : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(VersionTextTest, ConvertsDigitsAtTheirPositions)
{
    VersionText abText;
    // Copies the nine bytes into the fixed buffer, since the conversion reads a VersionText rather
    // than a string.
    std::memcpy(abText, GetParam().pszText, kVersionTextSize);
    EXPECT_EQ(DispFwVersionFromText(abText), GetParam().nVersion);
}

// The expected values show the digits at positions 0, 1, 3, 4, 6 and 7 taken as hex nibbles from
// the top: "12.34.567" gives 0x123456, while separators and the ninth byte are skipped.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionTextTest,
    ::testing::Values(VersionTextCase{"Shipped", "01.04.00\0", 0x010400},
                      VersionTextCase{"OtherSeparators", "01-04_00\0", 0x010400},
                      VersionTextCase{"NinthByteIgnored", "12.34.567", 0x123456},
                      VersionTextCase{"AllNines", "99.99.99\0", 0x999999},
                      // Not a digit: the code below '0' spreads into the high bits.
                      VersionTextCase{"BelowDigitZero", "0/.00.00\0", 0xFFFF0000}),
    [](const ::testing::TestParamInfo<VersionTextCase>& info) { return info.param.pszName; });

} // namespace
