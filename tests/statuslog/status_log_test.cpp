#include "statuslog/status_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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
