#include "platform/log_file.h"

std::FILE* OpenLogFileForWriting(const std::filesystem::path& path)
{
    // The file under its narrow name, as the program has always opened it. Windows' reparse
    // points (its links) need more than an open's flag to refuse; they are not refused here.
    return std::fopen(path.string().c_str(), "wb");
}
