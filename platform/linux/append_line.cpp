#include "platform/linux/append_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool AppendWholeLine(const std::string& path, const std::string& line)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    ssize_t nWritten = -1;
    do {
        nWritten = write(fd, line.data(), line.size());
    } while (nWritten < 0 && errno == EINTR);
    const bool bClosed = close(fd) == 0;
    // A second write for the rest would let another program's line in between: a short write
    // is a failure.
    return nWritten == static_cast<ssize_t>(line.size()) && bClosed;
}
