#include "statuslog/status_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh, empty directory for the log, with the four values empty, as at
// program start.
class StatusLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir =
            fs::temp_directory_path() / ("vqd-statuslog-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
        m_log = m_dir / "Status.log";
        g_strUpdateStart.clear();
        g_strFilePath.clear();
        g_strUpdateResult.clear();
        g_strErrorDetail.clear();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string ReadLog(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string ReadLog() const { return ReadLog(m_log); }

    fs::path m_dir;
    fs::path m_log;
};

struct RecordCase {
    const char* pszStart;
    const char* pszPath;
    const char* pszResult;
    const char* pszDetail;
    const char* pszExpected;
};

TEST_F(StatusLogTest, WritesFourCrLfLinesWithLabelsAndTheirTrailingBlanks)
{
    const RecordCase cases[] = {
        {"", "", "NG", "File decrypt error",
         "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\nERROR_DETAIL = File decrypt "
         "error\r\n"},
        {"", "", "NG", "File checksum error",
         "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\nERROR_DETAIL = File checksum "
         "error\r\n"},
        {"", "", "", "",
         "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = \r\nERROR_DETAIL = \r\n"},
        {"2024", "C:\\fw.img", "NG", "x",
         "UPDATE_START 2024\r\nFILE_PATH = C:\\fw.img\r\nUPDATE_RESULT = NG\r\nERROR_DETAIL = "
         "x\r\n"},
    };
    for (const RecordCase& c : cases) {
        g_strUpdateStart = c.pszStart;
        g_strFilePath = c.pszPath;
        g_strUpdateResult = c.pszResult;
        g_strErrorDetail = c.pszDetail;
        WriteStatusLog(m_log);
        EXPECT_EQ(ReadLog(), c.pszExpected) << c.pszDetail;
    }
}

TEST_F(StatusLogTest, LaterRecordReplacesTheEarlierOne)
{
    g_strUpdateResult = "NG";
    g_strErrorDetail = "File checksum error";
    WriteStatusLog(m_log);
    g_strErrorDetail = "File decrypt error";
    WriteStatusLog(m_log);
    EXPECT_EQ(ReadLog(), "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\n"
                         "ERROR_DETAIL = File decrypt error\r\n");
}

TEST_F(StatusLogTest, UnopenableFileLosesTheRecordSilently)
{
    // A directory in the file's place cannot be opened for writing by anyone, root included.
    fs::create_directory(m_log);
    g_strUpdateResult = "NG";
    g_strErrorDetail = "File checksum error";
    WriteStatusLog(m_log);
    EXPECT_TRUE(fs::is_directory(m_log));
    EXPECT_TRUE(fs::is_empty(m_log));
}

TEST_F(StatusLogTest, TheUpdatersNameLandsInTheCurrentDirectoryAndAnEmptyPathWritesNothing)
{
    g_strUpdateResult = "NG";
    g_strErrorDetail = "File decrypt error";
    const fs::path oldDir = fs::current_path();
    fs::current_path(m_dir);
    WriteStatusLog({});
    EXPECT_TRUE(fs::is_empty(m_dir)) << "an empty path keeps no record anywhere";
    WriteStatusLog(kStatusLogFileName);
    fs::current_path(oldDir);
    EXPECT_EQ(ReadLog(), "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\n"
                         "ERROR_DETAIL = File decrypt error\r\n");
}

} // namespace

#ifndef _WIN32
// The current directory may be one that others write to: a link planted in the log's place is
// not followed, whether its target exists (it would be overwritten) or not (it would be
// created), and the record is lost as for any file that cannot be opened.
TEST_F(StatusLogTest, SymbolicLinkInTheLogsPlaceIsNotFollowed)
{
    const fs::path victim = m_dir / "victim";
    for (const bool bTargetExists : {true, false}) {
        SCOPED_TRACE(bTargetExists ? "link to a file" : "dangling link");
        fs::remove(victim);
        fs::remove(m_log);
        if (bTargetExists)
            std::ofstream(victim, std::ios::binary) << "someone else's file\n";
        fs::create_symlink(victim, m_log);
        g_strUpdateResult = "NG";
        g_strErrorDetail = "File decrypt error";
        WriteStatusLog(m_log);
        EXPECT_TRUE(fs::is_symlink(m_log));
        if (bTargetExists)
            EXPECT_EQ(ReadLog(victim), "someone else's file\n");
        else
            EXPECT_FALSE(fs::exists(victim));
    }
}

// A FIFO in the log's place would hold the writer until something reads it, and the update
// with it; it is passed over at once.
TEST_F(StatusLogTest, FifoInTheLogsPlaceIsPassedOverWithoutWaiting)
{
    ASSERT_EQ(::mkfifo(m_log.c_str(), 0600), 0);
    g_strUpdateResult = "NG";
    WriteStatusLog(m_log);
    EXPECT_EQ(fs::status(m_log).type(), fs::file_type::fifo);
}
#endif
