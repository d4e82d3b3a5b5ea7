// The Win32 COM port under Wine, on ports that cmake/wine-run-sim serves with vqd-sim
// serve-serial on pseudo-terminals: the serial link's exchange goes through CreateFileW,
// SetupComm, the comm state and time-outs, WriteFile and ReadFile of Wine's serial layer.
#include "device/serial_port.h"
#include "platform/win32/win32_serial_device.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// The port that wine-run-sim put behind the variable; 0 when it is not set.
uint32_t ServedPort(const char* pszVariable)
{
    const char* pszPort = std::getenv(pszVariable);
    return pszPort ? static_cast<uint32_t>(std::strtoul(pszPort, nullptr, 10)) : 0;
}

class Win32SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* pszName :
             {"VQD_TEST_COM_VERSION", "VQD_TEST_COM_SILENT", "VQD_TEST_COM_REFUSING"})
            ASSERT_NE(ServedPort(pszName), 0u) << pszName << " is not set: run through "
                                               << "cmake/wine-run-sim, as ctest does";
    }

    std::string QueryText(uint32_t nPort, int32_t* pnStatus)
    {
        CSerialPort port(m_opener, nPort, 1);
        if (!port.IsOpen()) {
            *pnStatus = 1;
            return {};
        }
        VersionText abVersion;
        std::memset(abVersion, 0xEE, sizeof(abVersion));
        *pnStatus = port.QueryVersion(abVersion);
        return std::string(reinterpret_cast<const char*>(abVersion), sizeof(abVersion));
    }

    CWin32SerialDeviceOpener m_opener;
};

TEST_F(Win32SerialTest, QueriesTheDisplayVersionOverThePortAgainAndAgain)
{
    // Each query opens the port anew, as the device object does for every discovery.
    for (int nQuery = 0; nQuery < 3; ++nQuery) {
        SCOPED_TRACE(nQuery);
        int32_t nStatus = 1;
        EXPECT_EQ(QueryText(ServedPort("VQD_TEST_COM_VERSION"), &nStatus),
                  std::string("01.04.00\0", 9));
        EXPECT_EQ(nStatus, kSerialOk);
    }
}

TEST_F(Win32SerialTest, RefusalAndSilenceGiveTheirStatusesAfterTheRetry)
{
    int32_t nStatus = 1;
    QueryText(ServedPort("VQD_TEST_COM_REFUSING"), &nStatus);
    EXPECT_EQ(nStatus, kSerialRefused);

    const Clock::time_point start = Clock::now();
    QueryText(ServedPort("VQD_TEST_COM_SILENT"), &nStatus);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(nStatus, kSerialNoReply);
    // Two exchanges, each waiting out its one second for the first byte and no more.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST_F(Win32SerialTest, OpenConfiguresTheLineAndKeepsTheOtherFields)
{
    std::unique_ptr<ISerialDevice> device = m_opener.Open(ServedPort("VQD_TEST_COM_VERSION"));
    ASSERT_TRUE(device);
    SerialLineSettings before;
    ASSERT_TRUE(device->GetLineSettings(&before));
    SerialLineSettings settings = before;
    settings.nBaudRate = 38400;
    settings.nDataBits = 8;
    settings.parity = ESerialParity::Even;
    settings.stopBits = ESerialStopBits::One;
    settings.bOutX = false;
    settings.bInX = false;
    settings.bOutxCtsFlow = false;
    settings.dtrControl = ESerialDtrControl::Disable;
    ASSERT_TRUE(device->SetLineSettings(settings));

    SerialLineSettings after;
    ASSERT_TRUE(device->GetLineSettings(&after));
    // A pseudo-terminal carries no parity: Wine reads back none, whatever was set.
    EXPECT_EQ(after.nBaudRate, 38400u);
    EXPECT_EQ(after.nDataBits, 8);
    EXPECT_EQ(after.stopBits, ESerialStopBits::One);
    EXPECT_FALSE(after.bOutX);
    EXPECT_FALSE(after.bInX);
    EXPECT_FALSE(after.bOutxCtsFlow);
    // What the caller kept, the port kept.
    EXPECT_EQ(after.rtsControl, before.rtsControl);
    EXPECT_EQ(after.chXon, before.chXon);
    EXPECT_EQ(after.chXoff, before.chXoff);
}

// (That a second open of a port in use fails is the serial driver's to enforce; Wine's does
// not, so it is not tested here.)
TEST_F(Win32SerialTest, APortThatDoesNotExistDoesNotOpen)
{
    for (const uint32_t nPort : {0u, 255u, 4000000000u}) {
        SCOPED_TRACE(nPort);
        EXPECT_FALSE(m_opener.Open(nPort));
        CSerialPort port(m_opener, nPort, 1);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(Win32SerialTest, TimeoutsReadBackAsSetAndAReadWithoutLimitEndsAfterTheUnsetLimit)
{
    std::unique_ptr<ISerialDevice> device = m_opener.Open(ServedPort("VQD_TEST_COM_SILENT"));
    ASSERT_TRUE(device);
    const SerialTimeouts unlimited{};
    ASSERT_TRUE(device->SetTimeouts(unlimited));
    SerialTimeouts readBack{1, 2, 3, 4, 5};
    ASSERT_TRUE(device->GetTimeouts(&readBack));
    EXPECT_EQ(readBack.nReadTotalConstantMs, 0u);
    EXPECT_EQ(readBack.nWriteTotalConstantMs, 0u);

    // The port itself would wait for the silent line for ever.
    uint8_t abBuffer[4] = {};
    uint32_t nRead = 99;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(device->Read(abBuffer, sizeof(abBuffer), &nRead));
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(nRead, 0u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(kSerialUnsetLimitMs - 100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(kSerialUnsetLimitMs * 2));

    const SerialTimeouts firstByte{0, 0, 300, 0, 0};
    ASSERT_TRUE(device->SetTimeouts(firstByte));
    ASSERT_TRUE(device->GetTimeouts(&readBack));
    EXPECT_EQ(readBack.nReadTotalConstantMs, 300u);
    const Clock::time_point shortStart = Clock::now();
    EXPECT_TRUE(device->Read(abBuffer, 1, &nRead));
    EXPECT_EQ(nRead, 0u);
    EXPECT_LT(Clock::now() - shortStart, std::chrono::seconds(3));
}

} // namespace
