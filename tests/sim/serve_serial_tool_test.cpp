// vqd-sim serve-serial, run as a program: the simulated display's serial line on a
// pseudo-terminal, queried through the termios COM port as the updater queries it.
#include "device/serial_port.h"
#include "platform/linux/termios_serial_device.h"
#include "tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawn so that the server gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string VqdSim()
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    return std::string(pszDir ? pszDir : "bin") + "/vqd-sim";
}

// One serve-serial process, stopped with SIGTERM when the object goes.
class CServer {
public:
    CServer(const fs::path& link, const std::vector<std::string>& options)
    {
        // args owns the strings that argv points into, so it must outlive the posix_spawn call;
        // argv ends with the null entry that posix_spawn requires.
        std::vector<std::string> args = {VqdSim(), "serve-serial", "--link", link.string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        int fds[2];
        // The read end is close-on-exec so the child does not inherit it, and dup2 makes the write
        // end the child's standard output. If the pipe cannot be made, no server starts and m_nOut
        // stays -1; poll ignores that descriptor, so WaitForLine returns empty after its 5
        // seconds.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // posix_spawn does not search PATH, so argv[0] must be a usable path; on failure m_pid is
        // -1 and Stop just returns -1.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_nOut = fds[0];
    }
    ~CServer()
    {
        Stop();
        if (m_nOut >= 0)
            ::close(m_nOut);
    }
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // What the server printed before its output ended or 5 seconds passed.
    std::string WaitForLine()
    {
        std::string line;
        pollfd pfd{m_nOut, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            // Polling in 100 ms steps rechecks the deadline, and reading one byte at a time takes
            // nothing past the first newline.
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            char ch = 0;
            // End of file, as when the server exits without serving, ends the wait with whatever
            // came before it.
            if (::read(m_nOut, &ch, 1) != 1)
                break;
            line.push_back(ch);
        }
        return line;
    }

    // The exit code after SIGTERM (or of an exit before it); -1 when it did not exit.
    int Stop()
    {
        // After the first call m_pid is -1, so later calls, including the destructor's, only
        // return the stored code.
        if (m_pid <= 0)
            return m_nExit;
        ::kill(m_pid, SIGTERM);
        int nStatus = 0;
        // A server ended by the signal itself, rather than exiting in response to it, leaves
        // m_nExit at -1.
        if (::waitpid(m_pid, &nStatus, 0) == m_pid && WIFEXITED(nStatus))
            m_nExit = WEXITSTATUS(nStatus);
        m_pid = -1;
        return m_nExit;
    }

private:
    pid_t m_pid = -1;
    int m_nOut = -1;
    int m_nExit = -1;
};

class ServeSerialToolTest : public ::testing::Test {
protected:
    // Port 7 is the link <scratch>/com7.
    static constexpr uint32_t kPort = 7;

    fs::path Link() const { return m_dir / ("com" + std::to_string(kPort)); }

    // Each call opens its own CSerialPort with the given retry count. It returns 1 for a port that
    // would not open, and otherwise returns QueryVersion's status.
    int32_t Query(uint32_t nRetries, std::string* pText = nullptr)
    {
        CSerialPort port(m_opener, kPort, nRetries);
        if (!port.IsOpen())
            return 1;
        VersionText abVersion = {};
        const int32_t nStatus = port.QueryVersion(abVersion);
        if (pText)
            pText->assign(reinterpret_cast<const char*>(abVersion), sizeof(abVersion));
        return nStatus;
    }

    CScratchDir m_dir{"vqd-serve-serial"};
    CTermiosSerialDeviceOpener m_opener{(m_dir.Path() / "com").string()};
};

TEST_F(ServeSerialToolTest, AnswersAsTheDisplayOptionsSay)
{
    struct Case {
        std::vector<std::string> options;
        int32_t nStatus;
        const char* text; // of an accepted reply
    };
    const Case cases[] = {
        {{}, kSerialOk, "01.02.00"},
        {{"--display-version", "01.04.00"}, kSerialOk, "01.04.00"},
        {{"--display-version", "01.05.00a"}, kSerialOk, "01.05.00a"},
        {{"--fault", "serial=refuse"}, kSerialRefused, nullptr},
        {{"--fault", "serial=corrupt"}, kSerialBadReply, nullptr},
        {{"--display-version", "none"}, kSerialNoReply, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        CServer server(Link(), c.options);
        // The server prints ready once its link exists; a query made earlier could find no port.
        ASSERT_EQ(server.WaitForLine(), "ready\n");
        ASSERT_TRUE(fs::is_symlink(Link()));
        std::string text;
        EXPECT_EQ(Query(0, &text), c.nStatus);
        if (c.text) {
            // The whole VersionText buffer is compared with 9 bytes, so an eight-character version
            // carries a zero after it and a nine-character one fills the buffer.
            EXPECT_EQ(text, std::string(c.text, 9));
        }
        EXPECT_EQ(server.Stop(), 0);
        // symlink_status sees the link itself, dangling or not, so this checks that the link is
        // gone once the server has stopped.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
    }
}

TEST_F(ServeSerialToolTest, KeepsServingAPortThatIsClosedAndOpenedAgain)
{
    CServer server(Link(), {"--display-version", "01.04.00"});
    ASSERT_EQ(server.WaitForLine(), "ready\n");
    // Four rounds of open, query and close against one server process.
    for (int nQuery = 0; nQuery < 4; ++nQuery) {
        SCOPED_TRACE(nQuery);
        std::string text;
        EXPECT_EQ(Query(0, &text), kSerialOk);
        EXPECT_EQ(text, std::string("01.04.00\0", 9));
    }
}

TEST_F(ServeSerialToolTest, AReplyLeftForAProgramThatHasGoneIsNotServedToTheNext)
{
    CServer server(Link(), {"--fault", "serial=late"});
    ASSERT_EQ(server.WaitForLine(), "ready\n");
    // The late reply to the first request is read by the second attempt, as on the line.
    EXPECT_EQ(Query(1), kSerialOk);
    // The reply to the second request comes after the port was closed...
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // ...and a port opened afresh has nothing waiting: its own reply is late again.
    EXPECT_EQ(Query(0), kSerialNoReply);
}

TEST_F(ServeSerialToolTest, ADisplayOnOtherLineSettingsDoesNotAnswer)
{
    CServer server(Link(), {});
    ASSERT_EQ(server.WaitForLine(), "ready\n");
    // The raw device is opened so the request can go out at 9600 baud with 8 data bits instead of
    // the settings CSerialPort uses.
    std::unique_ptr<ISerialDevice> device = m_opener.Open(kPort);
    ASSERT_TRUE(device);
    SerialLineSettings settings;
    ASSERT_TRUE(device->GetLineSettings(&settings));
    settings.nBaudRate = 9600;
    settings.nDataBits = 8;
    ASSERT_TRUE(device->SetLineSettings(settings));
    ASSERT_TRUE(device->SetTimeouts({0, 0, 300, 0, 0}));
    uint32_t nDone = 0;
    ASSERT_TRUE(
        device->Write(CSerialPort::kVersionRequest, sizeof(CSerialPort::kVersionRequest), &nDone));
    uint8_t abReply[32];
    EXPECT_TRUE(device->Read(abReply, sizeof(abReply), &nDone));
    // No byte comes back at these settings before the read gives up.
    EXPECT_EQ(nDone, 0u);
}

TEST_F(ServeSerialToolTest, ReplacesAnOldLinkButNeverAFile)
{
    // A dangling link is in place before the server starts.
    fs::create_symlink("/nonexistent/pts/99", Link());
    {
        CServer server(Link(), {});
        ASSERT_EQ(server.WaitForLine(), "ready\n");
        EXPECT_NE(fs::read_symlink(Link()), "/nonexistent/pts/99");
        EXPECT_EQ(Query(0), kSerialOk);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));

    // With a regular file at the link path, the server must end its output without printing ready,
    // exit with a failure, and leave the file's text as it was.
    std::ofstream(Link()) << "not a port";
    CServer server(Link(), {});
    EXPECT_EQ(server.WaitForLine(), "");
    EXPECT_NE(server.Stop(), 0);
    std::string kept;
    std::getline(std::ifstream(Link()), kept);
    EXPECT_EQ(kept, "not a port");
}

TEST_F(ServeSerialToolTest, RefusesWrongArguments)
{
    // A missing --link, an unknown fault value and an unknown option are each refused with exit
    // code 2 and leave no link behind.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--display-version", "01.04.00"},
             {"--link", Link().string(), "--fault", "serial=sometimes"},
             {"--link", Link().string(), "--bogus"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::string command = VqdSim() + " serve-serial";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        // std::system returns a wait status, so WIFEXITED first rules out a server that was killed
        // by a signal.
        const int nStatus = std::system((command + " >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(nStatus));
        EXPECT_EQ(WEXITSTATUS(nStatus), 2);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
    }
}

} // namespace
