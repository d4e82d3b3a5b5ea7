#include "statuslog/status_log.h"

#include "platform/log_file.h"

#include <cstdio>
#include <memory>

std::string g_strUpdateStart;
std::string g_strFilePath;
std::string g_strUpdateResult;
std::string g_strErrorDetail;

namespace {

struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};

// Binary mode with the line ends written out, so the file has the same bytes on every
// platform: the readers of this file expect CR LF.
void WriteLine(std::FILE* pFile, const char* pszLabel, const std::string& strValue)
{
    std::fputs(pszLabel, pFile);
    std::fwrite(strValue.data(), 1, strValue.size(), pFile);
    std::fputs("\r\n", pFile);
    std::fflush(pFile);
}

} // namespace

void WriteStatusLog(const std::filesystem::path& path)
{
    if (path.empty())
        return;
    std::unique_ptr<std::FILE, FileCloser> file(OpenLogFileForWriting(path));
    if (!file)
        return;
    WriteLine(file.get(), "UPDATE_START ", g_strUpdateStart);
    WriteLine(file.get(), "FILE_PATH = ", g_strFilePath);
    WriteLine(file.get(), "UPDATE_RESULT = ", g_strUpdateResult);
    WriteLine(file.get(), "ERROR_DETAIL = ", g_strErrorDetail);
}
