#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* OpenLogFileForWriting(const std::filesystem::path& path)
{
    // Not O_TRUNC: the file is emptied only once it is known to be a plain file. O_NONBLOCK
    // keeps the open of a FIFO without a reader from waiting for one.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* pFile = ::fdopen(fd, "wb");
    if (pFile == nullptr)
        ::close(fd);
    return pFile;
}
