#pragma once

#include <fstream>
#include <string>
#include <vector>

// The lines of a text file without their line ends; none when it cannot be read.
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}
