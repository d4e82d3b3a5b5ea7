#pragma once

#include <fstream>
#include <sstream>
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

// The lines of a program's output, without their line ends ("\n" or "\r\n": a Windows program's
// output under Wine ends its lines with both).
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
