#include "platform/linux/host_name.h"

#include <unistd.h>

#include <array>

std::string LocalHostName()
{
    // A name that fills the buffer may come without its terminator: the last byte stays 0.
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0)
        return std::string();
    return std::string(name.data());
}
