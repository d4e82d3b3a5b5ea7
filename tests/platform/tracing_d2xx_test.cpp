/*
 * Tests the tracing wrapper around the D2xx device-list and channel interfaces. Each call goes
 * through CTracingD2xx to strict mocks that fix the inner results. The wrapper writes one line per
 * call into an in-memory sink, and the tests compare that sink with the expected text. A line
 * names the call by role, shows its arguments and outputs, and adds status=N when the inner call
 * fails. Further tests cover reads cut to the delivered count, device-detail strings with no NUL,
 * null pointers passed through without being read, and CTraceFile writing each line to disk as it
 * comes.
 */
#include "platform/tracing_d2xx.h"
#include "tests/dispfw/mock_d2xx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// Sink that keeps every traced line in order, so a test can compare the whole sequence at once.
class CLines final : public ITraceSink {
public:
    void Line(std::string line) override { lines.push_back(std::move(line)); }
    std::vector<std::string> lines;
};

class TracingD2xxTest : public ::testing::Test {
protected:
    ::testing::StrictMock<MockD2xxDeviceList> m_list;
    ::testing::StrictMock<MockD2xxChannel> m_channel;
    CLines m_sink;
    // Declared after the mocks and the sink it is built from, so those members are already
    // constructed when it is.
    CTracingD2xx m_traced{m_list, m_channel, m_sink};
    int m_nHandleTarget = 0;
    // The handle points at a member int only so it is a distinct, non-null value the mocks can
    // match against.
    D2xxHandle m_h = &m_nHandleTarget;
};

TEST_F(TracingD2xxTest, EachCallIsOneLineByRoleWithItsArgumentsAndFailures)
{
    // Open fills the handle through its second argument; since the status is OK the trace shows
    // just the index.
    EXPECT_CALL(m_list, Open(0, _)).WillOnce(DoAll(SetArgPointee<1>(m_h), Return(kD2xxOk)));
    EXPECT_CALL(m_channel, ResetDevice(m_h)).WillOnce(Return(kD2xxIoError));
    // Two results in order: the first call yields a count of 3, the second fails, so the trace
    // shows the count once and a bare status once.
    EXPECT_CALL(m_channel, GetQueueStatus(m_h, _))
        .WillOnce(DoAll(SetArgPointee<1>(3u), Return(kD2xxOk)))
        .WillOnce(Return(kD2xxIoError));
    EXPECT_CALL(m_channel, SetUSBParameters(m_h, 65536u, 65535u)).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(m_channel, SetChars(m_h, 0, 0, 0xAB, 1)).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(m_channel, SetTimeouts(m_h, 0u, 5000u)).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(m_channel, SetLatencyTimer(m_h, 2)).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(m_channel, SetBitMode(m_h, 0, 2)).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(m_channel, Write(m_h, _, 3u, _))
        .WillOnce(DoAll(SetArgPointee<3>(3u), Return(kD2xxOk)));
    // OpenByLocation fails with not-found, so its line carries location, flag and status but no
    // handle; h keeps the value Open gave it.
    EXPECT_CALL(m_list, OpenByLocation(0x2012u, 4u, _)).WillOnce(Return(kD2xxDeviceNotFound));
    EXPECT_CALL(m_channel, GetComPortNumber(m_h, _))
        .WillOnce(DoAll(SetArgPointee<1>(7), Return(kD2xxOk)));
    // The second call fails, and its output is then shown as "-" before the status.
    EXPECT_CALL(m_list, ListDevicesCount(_, kD2xxListNumberOnly))
        .WillOnce(DoAll(SetArgPointee<0>(2u), Return(kD2xxOk)))
        .WillOnce(Return(kD2xxInvalidParameter));
    EXPECT_CALL(m_channel, Close(m_h)).WillOnce(Return(kD2xxOk));

    D2xxHandle h = nullptr;
    uint32_t n = 0;
    int32_t nPort = 0;
    m_traced.Open(0, &h);
    EXPECT_EQ(m_traced.ResetDevice(h), kD2xxIoError) << "the inner status is handed back";
    m_traced.GetQueueStatus(h, &n);
    m_traced.GetQueueStatus(h, &n);
    m_traced.SetUSBParameters(h, 65536, 65535);
    m_traced.SetChars(h, 0, 0, 0xAB, 1);
    m_traced.SetTimeouts(h, 0, 5000);
    m_traced.SetLatencyTimer(h, 2);
    m_traced.SetBitMode(h, 0, 2);
    const uint8_t commands[] = {0x80, 0x0A, 0xFF};
    m_traced.Write(h, commands, sizeof(commands), &n);
    m_traced.OpenByLocation(0x2012, kD2xxOpenByLocation, &h);
    m_traced.GetComPortNumber(m_h, &nPort);
    m_traced.ListDevicesCount(&n, kD2xxListNumberOnly);
    m_traced.ListDevicesCount(&n, kD2xxListNumberOnly);
    m_traced.Close(m_h);

    // Byte-sized arguments of set-chars and set-bit-mode print as two-digit lower-case hex (0xAB
    // becomes 0xab), written data as bare hex bytes, and list flags in hex.
    const std::vector<std::string> expected = {
        "open 0",
        "reset status=4",
        "queue-status 3",
        "queue-status status=4",
        "set-usb-parameters 65536 65535",
        "set-chars 0x00 0 0xab 1",
        "set-timeouts 0 5000",
        "set-latency-timer 2",
        "set-bit-mode 0x00 0x02",
        "write 800aff",
        "open-by-location 0x2012 4 status=2",
        "get-com-port-number 7",
        "list-devices-count 0x80000000 2",
        "list-devices-count 0x80000000 - status=6",
        "close",
    };
    EXPECT_EQ(m_sink.lines, expected);
}

TEST_F(TracingD2xxTest, ReadShowsOnlyTheBytesDeliveredAndNeverMoreThanAsked)
{
    // Three reads into a 4-byte buffer: two bytes delivered, a failure with none, and then a
    // claimed count of 999 that the trace must cap at the 4 bytes asked for.
    EXPECT_CALL(m_channel, Read(m_h, _, 4u, _))
        .WillOnce([](D2xxHandle, void* p, uint32_t, uint32_t* pn) {
            std::memcpy(p, "\xfa\xaa\x00\x00", 4);
            *pn = 2;
            return kD2xxOk;
        })
        .WillOnce([](D2xxHandle, void*, uint32_t, uint32_t* pn) {
            *pn = 0;
            return kD2xxIoError;
        })
        .WillOnce([](D2xxHandle, void* p, uint32_t, uint32_t* pn) {
            std::memcpy(p, "\x01\x02\x03\x04", 4);
            *pn = 999; // a count beyond the buffer is not followed
            return kD2xxOk;
        });
    uint8_t buffer[4] = {};
    uint32_t n = 0;
    m_traced.Read(m_h, buffer, 4, &n);
    m_traced.Read(m_h, buffer, 4, &n);
    m_traced.Read(m_h, buffer, 4, &n);
    // A failed read has an empty data field, hence the two spaces before status.
    const std::vector<std::string> expected = {"read 4 faaa", "read 4  status=4",
                                               "read 4 01020304"};
    EXPECT_EQ(m_sink.lines, expected);
}

TEST_F(TracingD2xxTest, DeviceDetailsAreCutToTheirFieldsWhenTheLibraryLeavesNoNul)
{
    EXPECT_CALL(m_list, GetDeviceInfoDetail(1, _, _, _, _, _, _, _))
        .WillOnce([](uint32_t, uint32_t* pdwFlags, uint32_t* pdwType, uint32_t* pdwId,
                     uint32_t* pdwLocId, char* pszSerial, char* pszDescription, D2xxHandle*) {
            *pdwFlags = 0;
            *pdwType = 6;
            *pdwId = 0x04036010;
            *pdwLocId = 0x2012;
            // Filling the serial field to its full size leaves no NUL, so the trace must stop
            // after kD2xxDetailSerialSize characters.
            std::memset(pszSerial, 'S', kD2xxDetailSerialSize);
            CopyD2xxField(pszDescription, kD2xxDetailDescriptionSize, "VQ Display B");
            return kD2xxOk;
        });
    EXPECT_CALL(m_list, ListDeviceSerial(0, _, _))
        .WillOnce([](uint32_t, char* pszSerial, uint32_t) {
            std::memset(pszSerial, 'A', kD2xxListSerialSize);
            return kD2xxOk;
        });
    // One byte more than the field, so that reading past it would show.
    char szSerial[kD2xxDetailSerialSize + 1];
    // Sentinel just past the field; if the trace read beyond it, an 'X' would appear in the line.
    szSerial[kD2xxDetailSerialSize] = 'X';
    char szDescription[kD2xxDetailDescriptionSize];
    char szListed[kD2xxListSerialSize + 1];
    szListed[kD2xxListSerialSize] = 'X';
    uint32_t dwFlags = 0, dwType = 0, dwId = 0, dwLocId = 0;
    D2xxHandle h = nullptr;
    m_traced.GetDeviceInfoDetail(1, &dwFlags, &dwType, &dwId, &dwLocId, szSerial, szDescription,
                                 &h);
    // The by-index and by-serial-number flags are combined and traced as a single hex value.
    m_traced.ListDeviceSerial(0, szListed, kD2xxListByIndex | kD2xxOpenBySerialNumber);
    const std::vector<std::string> expected = {
        "get-device-info-detail 1 0x0 0x4036010 0x2012 \"" +
            std::string(kD2xxDetailSerialSize, 'S') + "\" \"VQ Display B\"",
        "list-device-serial 0 0x40000001 " + std::string(kD2xxListSerialSize, 'A'),
    };
    EXPECT_EQ(m_sink.lines, expected);
}

TEST_F(TracingD2xxTest, RefusedNullArgumentsAreTracedWithoutBeingFollowed)
{
    // Null outputs reach the mocks unchanged, and the trace records only the status without
    // dereferencing them.
    EXPECT_CALL(m_channel, GetQueueStatus(m_h, nullptr)).WillOnce(Return(kD2xxInvalidParameter));
    EXPECT_CALL(m_list, CreateDeviceInfoList(nullptr)).WillOnce(Return(kD2xxInvalidParameter));
    EXPECT_CALL(m_channel, Read(m_h, nullptr, 4u, nullptr)).WillOnce(Return(kD2xxInvalidParameter));
    EXPECT_CALL(m_channel, Write(m_h, nullptr, 0u, nullptr))
        .WillOnce(Return(kD2xxInvalidParameter));
    m_traced.GetQueueStatus(m_h, nullptr);
    m_traced.CreateDeviceInfoList(nullptr);
    m_traced.Read(m_h, nullptr, 4, nullptr);
    m_traced.Write(m_h, nullptr, 0, nullptr);
    const std::vector<std::string> expected = {"queue-status status=6",
                                               "create-device-info-list - status=6",
                                               "read 4  status=6", "write  status=6"};
    EXPECT_EQ(m_sink.lines, expected);
}

TEST(TraceFileTest, LinesReachTheFileAsTheyComeAndAnUnwritablePathIsRefused)
{
    // The directory name carries the test's random seed, so runs with different seeds use
    // different directories.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("vqd-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "trace.txt").string();
    {
        CTraceFile file;
        ASSERT_TRUE(file.Open(path));
        file.Line("write aa");
        // Already on disk while the file is open, as a crash would leave it.
        std::ifstream early(path);
        std::string first;
        std::getline(early, first);
        EXPECT_EQ(first, "write aa");
        file.Line("read 2 faaa");
        EXPECT_TRUE(file.Good());
    }
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "write aa\nread 2 faaa\n");

    CTraceFile unwritable;
    // Opening inside a directory that does not exist fails, and the Line call after it is silently
    // dropped.
    EXPECT_FALSE(unwritable.Open((dir / "missing" / "trace.txt").string()));
    unwritable.Line("write aa"); // dropped, not a crash
    // Removes the directory and the trace file written inside it.
    std::filesystem::remove_all(dir);
}

} // namespace
