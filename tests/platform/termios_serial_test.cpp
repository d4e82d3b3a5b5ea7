/*
 * Tests the termios serial device and its opener on a pseudo-terminal: the code under test opens
 * the slave /dev/pts/<n> by number, while the test reads and writes the master end.
 * CResponderThread plays the display on a background thread, answering each version request with a
 * fixed reply so that CSerialPort::QueryVersion can be checked for success, refusal and silence.
 * Other tests cover the opener's path mapping and port offset, and the attributes set on open.
 * They also cover how TermiosFromLineSettings maps framing to flags and what it refuses. The rest
 * check byte transparency, read limits, single open and failure after hang-up.
 */
#include "platform/linux/termios_serial_device.h"

#include "device/serial_port.h"
#include "platform/linux/termios/termios_line_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// The exact bytes CSerialPort sends for a version query; the responder compares incoming data
// against it in blocks of this size.
const Bytes kRequest = {0x59, 0x07, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF, 0x0B};
// 59 0E 01 01 03 41 08 "01.04.00" DD
const Bytes kAccepted010400 = {0x59, 0x0E, 0x01, 0x01, 0x03, 0x41, 0x08, 0x30,
                               0x31, 0x2E, 0x30, 0x34, 0x2E, 0x30, 0x30, 0xDD};

// The far end of a pseudo-terminal: the port under test opens its slave as /dev/pts/<n>.
class CPseudoTerminal {
public:
    CPseudoTerminal()
    {
        // O_NOCTTY keeps the master from becoming the controlling terminal of the test process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // On any failure the object stays not Ready, and the fixture's SetUp fails the test with
        // errno.
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const char* pszSlave = ::ptsname(m_master);
        // Only slaves under /dev/pts/ are accepted, because the fixture's opener builds its path
        // from that prefix plus a number.
        if (!pszSlave || std::strncmp(pszSlave, "/dev/pts/", 9) != 0)
            return;
        // The digits after the 9-character prefix become the port number, e.g. /dev/pts/5 gives 5.
        m_nPortNumber = static_cast<uint32_t>(std::strtoul(pszSlave + 9, nullptr, 10));
        m_bReady = true;
    }
    ~CPseudoTerminal() { CloseMaster(); }

    bool Ready() const { return m_bReady; }
    int Master() const { return m_master; }
    uint32_t PortNumber() const { return m_nPortNumber; }
    // Closing the master hangs up the slave. Setting the descriptor to -1 keeps the destructor
    // from closing it twice.
    void CloseMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // Reads what the port wrote until nBytes have come or a second has passed.
    Bytes ReadMaster(size_t nBytes)
    {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (out.size() < nBytes && std::chrono::steady_clock::now() < deadline) {
            // A 20 ms poll lets the loop reach the one-second deadline even when nothing arrives.
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            uint8_t buffer[512];
            const ssize_t n =
                ::read(m_master, buffer, std::min(sizeof(buffer), nBytes - out.size()));
            if (n > 0)
                out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    bool WriteMaster(const Bytes& bytes)
    {
        // A partial write counts as failure.
        return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    int m_master = -1;
    uint32_t m_nPortNumber = 0;
    bool m_bReady = false;
};

// The display's side of the line on its own thread: answers every version request with the
// reply it is given (none: stays silent) and keeps what it received.
class CResponderThread {
public:
    // The thread starts at once and runs until destruction, so the pseudo-terminal must outlive
    // the responder.
    CResponderThread(CPseudoTerminal& pty, Bytes reply) : m_pty(pty), m_reply(std::move(reply))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~CResponderThread()
    {
        // Run sees the flag within one 10 ms poll, so join returns shortly after.
        m_bStop = true;
        m_thread.join();
    }

    Bytes Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void Run()
    {
        Bytes pending;
        while (!m_bStop) {
            pollfd pfd{m_pty.Master(), POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0 || !(pfd.revents & POLLIN))
                continue;
            uint8_t buffer[64];
            const ssize_t n = ::read(m_pty.Master(), buffer, sizeof(buffer));
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.insert(m_received.end(), buffer, buffer + n);
            }
            pending.insert(pending.end(), buffer, buffer + n);
            // Bytes are taken in blocks of the request's size: a block equal to kRequest gets the
            // reply and any other block is dropped. For example, 13 bytes leave 4 pending until 5
            // more arrive. With an empty reply the responder stays silent.
            while (pending.size() >= kRequest.size()) {
                if (Bytes(pending.begin(), pending.begin() + kRequest.size()) == kRequest &&
                    !m_reply.empty())
                    (void)m_pty.WriteMaster(m_reply);
                pending.erase(pending.begin(), pending.begin() + kRequest.size());
            }
        }
    }

    CPseudoTerminal& m_pty;
    const Bytes m_reply;
    // Atomic because the destructor writes it on the test thread while Run reads it.
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    Bytes m_received;
    std::thread m_thread;
};

class TermiosSerialTest : public ::testing::Test {
protected:
    // A failed assertion here stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(m_pty.Ready()) << "no pseudo-terminal: " << errno; }

    CPseudoTerminal m_pty;
    CTermiosSerialDeviceOpener m_opener{"/dev/pts/"};
};

TEST(TermiosSerialPathTest, PortNumberNamesUsbSerialDevice)
{
    CTermiosSerialDeviceOpener opener;
    // Without arguments, port n opens /dev/ttyUSB<n>.
    EXPECT_EQ(opener.DevicePath(0), "/dev/ttyUSB0");
    EXPECT_EQ(opener.DevicePath(12), "/dev/ttyUSB12");
}

TEST(TermiosSerialPathTest, PortNumberOffsetShiftsTheDeviceAndRefusesPortsBelowIt)
{
    // With offset 1, port n opens /dev/ttyUSB<n-1>. Port 0 has no device, so DevicePath is empty
    // and Open gives nothing.
    CTermiosSerialDeviceOpener opener("/dev/ttyUSB", 1);
    EXPECT_EQ(opener.DevicePath(1), "/dev/ttyUSB0");
    EXPECT_EQ(opener.DevicePath(13), "/dev/ttyUSB12");
    EXPECT_EQ(opener.DevicePath(0), "");
    EXPECT_FALSE(opener.Open(0));
}

TEST_F(TermiosSerialTest, PortNumberOffsetAppliesWhenOpening)
{
    CTermiosSerialDeviceOpener opener("/dev/pts/", 1);
    CResponderThread display(m_pty, kAccepted010400);
    // The number passed is one above the pty number, and the opener's offset of 1 takes it back to
    // the slave.
    CSerialPort port(opener, m_pty.PortNumber() + 1, 1);
    ASSERT_TRUE(port.IsOpen());
    VersionText abVersion = {};
    EXPECT_EQ(port.QueryVersion(abVersion), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(abVersion), 8), "01.04.00");
}

TEST_F(TermiosSerialTest, QueriesVersionFromResponderOnTheLine)
{
    CResponderThread display(m_pty, kAccepted010400);
    CSerialPort port(m_opener, m_pty.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());

    VersionText abVersion = {};
    EXPECT_EQ(port.QueryVersion(abVersion), 0);
    // Nine bytes include the one after the text, which must be zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(abVersion), 9),
              std::string("01.04.00\0", 9));
    // Exactly one request arrived, so a successful query is not repeated.
    EXPECT_EQ(display.Received(), kRequest);
}

TEST_F(TermiosSerialTest, RefusalOnTheLineGivesRefusedAfterRetry)
{
    // A reply that QueryVersion reports as -5.
    CResponderThread display(m_pty, {0x59, 0x07, 0x01, 0x01, 0x03, 0x4E, 0x01, 0x00, 0x5B});
    CSerialPort port(m_opener, m_pty.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());

    VersionText abVersion = {};
    EXPECT_EQ(port.QueryVersion(abVersion), -5);
    Bytes twice = kRequest;
    twice.insert(twice.end(), kRequest.begin(), kRequest.end());
    // With a third argument of 1, the refused query goes out twice in all.
    EXPECT_EQ(display.Received(), twice);
}

TEST_F(TermiosSerialTest, SilentLineGivesNoReplyOnceTheLimitHasPassed)
{
    CResponderThread display(m_pty, {});
    // With a third argument of 0 and no reply, QueryVersion gives -3.
    CSerialPort port(m_opener, m_pty.PortNumber(), 0);
    ASSERT_TRUE(port.IsOpen());

    const auto start = std::chrono::steady_clock::now();
    VersionText abVersion = {};
    EXPECT_EQ(port.QueryVersion(abVersion), -3);
    // The lower bound shows the port waited out its reply limit rather than failing early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(TermiosSerialTest, OpenSetsLineSettingsOnTheTerminal)
{
    CSerialPort port(m_opener, m_pty.PortNumber(), 1);
    ASSERT_TRUE(port.IsOpen());

    // The master reports the settings of its slave. A pseudo-terminal keeps no parity (the
    // kernel clears PARENB), so parity is checked on the attributes themselves below.
    termios tio{};
    ASSERT_EQ(::tcgetattr(m_pty.Master(), &tio), 0);
    // The slave is set to 38400 baud, 8 data bits, one stop bit and no RTS/CTS. Canonical mode,
    // echo, signals, software flow control, CR/NL translation and output processing are all off,
    // so binary frames pass unchanged.
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_iflag & INPCK);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(tio.c_oflag & OPOST);
}

TEST_F(TermiosSerialTest, ReportsTheRtsControlThePortHasAndKeepsIt)
{
    // RTS handshaking is what a pseudo-terminal can carry of a port's RTS control; the line
    // itself it does not have.
    termios tio{};
    ASSERT_EQ(::tcgetattr(m_pty.Master(), &tio), 0);
    // CRTSCTS is set before the device opens, so GetLineSettings can only learn it from the
    // terminal.
    tio.c_cflag |= CRTSCTS;
    ASSERT_EQ(::tcsetattr(m_pty.Master(), TCSANOW, &tio), 0);

    std::unique_ptr<ISerialDevice> pDevice = m_opener.Open(m_pty.PortNumber());
    ASSERT_NE(pDevice, nullptr);
    SerialLineSettings s;
    ASSERT_TRUE(pDevice->GetLineSettings(&s));
    EXPECT_EQ(s.rtsControl, ESerialRtsControl::Handshake);

    // Written back unchanged, as the serial link does with what it does not set, the port
    // keeps it.
    ASSERT_TRUE(pDevice->SetLineSettings(s));
    ASSERT_EQ(::tcgetattr(m_pty.Master(), &tio), 0);
    EXPECT_TRUE(tio.c_cflag & CRTSCTS);

    // And a port without it reports none.
    tio.c_cflag &= ~CRTSCTS;
    ASSERT_EQ(::tcsetattr(m_pty.Master(), TCSANOW, &tio), 0);
    ASSERT_TRUE(pDevice->GetLineSettings(&s));
    EXPECT_NE(s.rtsControl, ESerialRtsControl::Handshake);
}

// After conversion every flag in cflagSet must be present and every flag in cflagClear absent;
// other flags are not checked.
struct LineCase {
    const char* pszName;
    ESerialParity parity;
    ESerialStopBits stopBits;
    uint8_t nDataBits;
    tcflag_t cflagSet;
    tcflag_t cflagClear;
};

class TermiosLineSettingsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TermiosLineSettingsTest, MapsFramingToControlFlags)
{
    SerialLineSettings settings;
    settings.nBaudRate = 38400;
    settings.nDataBits = GetParam().nDataBits;
    settings.parity = GetParam().parity;
    settings.stopBits = GetParam().stopBits;
    // Start from attributes with every framing flag set, so a flag left over shows.
    termios tio{};
    tio.c_cflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    // Input and local flags are preset too, so the test sees that the conversion clears them.
    tio.c_iflag = IXON | IXOFF | ICRNL;
    tio.c_lflag = ICANON | ECHO;
    ASSERT_TRUE(TermiosFromLineSettings(settings, &tio));

    EXPECT_EQ(tio.c_cflag & GetParam().cflagSet, GetParam().cflagSet);
    EXPECT_EQ(tio.c_cflag & GetParam().cflagClear, 0u);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    // VMIN and VTIME of 0 make read() return at once with what is there, so a read never blocks in
    // the terminal driver.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, TermiosLineSettingsTest,
    ::testing::Values(LineCase{"EightEvenOne", ESerialParity::Even, ESerialStopBits::One, 8,
                               CS8 | PARENB | CREAD | CLOCAL, PARODD | CMSPAR | CSTOPB | CRTSCTS},
                      LineCase{"EightNoneOne", ESerialParity::None, ESerialStopBits::One, 8, CS8,
                               PARENB | PARODD | CSTOPB},
                      LineCase{"SevenOddTwo", ESerialParity::Odd, ESerialStopBits::Two, 7,
                               CS7 | PARENB | PARODD | CSTOPB, CMSPAR | (CSIZE & ~CS7)},
                      LineCase{"EightMarkOne", ESerialParity::Mark, ESerialStopBits::One, 8,
                               CS8 | PARENB | PARODD | CMSPAR, CSTOPB},
                      LineCase{"EightSpaceOne", ESerialParity::Space, ESerialStopBits::One, 8,
                               CS8 | PARENB | CMSPAR, PARODD | CSTOPB}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.pszName; });

TEST(TermiosLineSettingsRefusalTest, RefusesWhatTheTerminalCannotCarry)
{
    SerialLineSettings good;
    good.nBaudRate = 38400;
    good.nDataBits = 8;
    termios tio{};
    ASSERT_TRUE(TermiosFromLineSettings(good, &tio));

    // Starting each time from settings that pass, four settings are each refused on their own: a
    // rate with no termios speed constant, 9 data bits, 1.5 stop bits and DSR output flow.
    SerialLineSettings s = good;
    s.nBaudRate = 12345;
    EXPECT_FALSE(TermiosFromLineSettings(s, &tio));
    s = good;
    s.nDataBits = 9;
    EXPECT_FALSE(TermiosFromLineSettings(s, &tio));
    s = good;
    s.stopBits = ESerialStopBits::OneAndHalf;
    EXPECT_FALSE(TermiosFromLineSettings(s, &tio));
    s = good;
    s.bOutxDsrFlow = true;
    EXPECT_FALSE(TermiosFromLineSettings(s, &tio));
}

TEST_F(TermiosSerialTest, CarriesEveryByteValueUnchangedBothWays)
{
    std::unique_ptr<ISerialDevice> device = m_opener.Open(m_pty.PortNumber());
    ASSERT_TRUE(device);
    SerialLineSettings settings;
    ASSERT_TRUE(device->GetLineSettings(&settings));
    // Only the rate is changed; the other settings are written back as read.
    settings.nBaudRate = 38400;
    ASSERT_TRUE(device->SetLineSettings(settings));
    SerialTimeouts timeouts;
    // A one-second total read limit lets Read wait for all 256 bytes written from the master.
    timeouts.nReadTotalConstantMs = 1000;
    ASSERT_TRUE(device->SetTimeouts(timeouts));

    // Each byte value 0 to 255 appears once, so any translation of CR, NL, XON/XOFF or the high
    // bit would show.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);

    uint32_t nWritten = 0;
    ASSERT_TRUE(device->Write(all.data(), 256, &nWritten));
    EXPECT_EQ(nWritten, 256u);
    EXPECT_EQ(m_pty.ReadMaster(256), all);

    ASSERT_TRUE(m_pty.WriteMaster(all));
    Bytes got(256);
    uint32_t nRead = 0;
    ASSERT_TRUE(device->Read(got.data(), 256, &nRead));
    EXPECT_EQ(nRead, 256u);
    EXPECT_EQ(got, all);
}

TEST_F(TermiosSerialTest, ReadEndsAtItsLimitWithWhatArrived)
{
    std::unique_ptr<ISerialDevice> device = m_opener.Open(m_pty.PortNumber());
    ASSERT_TRUE(device);
    SerialTimeouts timeouts;
    // Only a constant total limit is set, so a read that gets fewer bytes than asked ends after
    // 100 ms.
    timeouts.nReadTotalConstantMs = 100;
    ASSERT_TRUE(device->SetTimeouts(timeouts));
    SerialTimeouts back;
    ASSERT_TRUE(device->GetTimeouts(&back));
    EXPECT_EQ(back.nReadTotalConstantMs, 100u);

    ASSERT_TRUE(m_pty.WriteMaster({0x59, 0x0E}));
    uint8_t buffer[16] = {};
    // nRead starts at 99 so the check sees it overwritten with the real count.
    uint32_t nRead = 99;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(device->Read(buffer, sizeof(buffer), &nRead));
    // Two bytes are sent but 16 asked: the read waits the full 100 ms, succeeds and reports 2.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(nRead, 2u);
    EXPECT_EQ(buffer[0], 0x59);
    EXPECT_EQ(buffer[1], 0x0E);
}

TEST_F(TermiosSerialTest, PortOpensOnceAtATime)
{
    std::unique_ptr<ISerialDevice> first = m_opener.Open(m_pty.PortNumber());
    ASSERT_TRUE(first);
    // A second open fails while the first device is alive. Releasing that device makes the port
    // open again.
    EXPECT_FALSE(m_opener.Open(m_pty.PortNumber()));
    first.reset();
    EXPECT_TRUE(m_opener.Open(m_pty.PortNumber()));
}

TEST_F(TermiosSerialTest, MissingOrNonTerminalDeviceDoesNotOpen)
{
    // No /dev/pts entry with this number is expected to exist.
    CSerialPort missing(m_opener, 999999, 1);
    EXPECT_FALSE(missing.IsOpen());

    // A regular file where the port should be is no serial device.
    char szDir[] = "/tmp/vqd_serial_XXXXXX";
    ASSERT_NE(::mkdtemp(szDir), nullptr);
    const std::string file = std::string(szDir) + "/port7";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The prefix points into the temporary directory, so port 7 names the regular file port7, and
    // the opener must reject it.
    CTermiosSerialDeviceOpener fileOpener(std::string(szDir) + "/port");
    EXPECT_FALSE(fileOpener.Open(7));
    ::unlink(file.c_str());
    ::rmdir(szDir);
}

TEST_F(TermiosSerialTest, HungUpLineFailsTheCalls)
{
    std::unique_ptr<ISerialDevice> device = m_opener.Open(m_pty.PortNumber());
    ASSERT_TRUE(device);
    SerialTimeouts timeouts;
    timeouts.nReadTotalConstantMs = 1000;
    ASSERT_TRUE(device->SetTimeouts(timeouts));
    // Closing the master hangs up the slave under the open device.
    m_pty.CloseMaster();

    uint8_t byte = 0;
    uint32_t nRead = 0;
    // A hung-up line makes Read fail instead of ending as a timeout, with nRead left at 0.
    EXPECT_FALSE(device->Read(&byte, 1, &nRead));
    EXPECT_EQ(nRead, 0u);
    uint32_t nWritten = 0;
    EXPECT_FALSE(device->Write(kRequest.data(), 9, &nWritten));
}

} // namespace
