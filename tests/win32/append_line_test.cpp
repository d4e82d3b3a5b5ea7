/*
 * Tests Win32AppendWholeLine. Two threads each append 200 lines of 3000 identical characters to
 * one temporary file, and reading it back must find 400 lines, each whole and made of one
 * character. A path inside a folder that does not exist must report failure.
 */
#include "platform/win32/win32_append_line.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::wstring TempFile(const wchar_t* pszName)
{
    wchar_t szDir[MAX_PATH + 1] = {};
    // GetTempPathW returns the folder with its trailing backslash, so the name can be appended
    // directly.
    GetTempPathW(MAX_PATH, szDir);
    return std::wstring(szDir) + pszName;
}

// Two runs appending to one file at once each leave whole lines.
TEST(Win32AppendWholeLine, TwoWritersSharingAFileLeaveWholeLines)
{
    const std::wstring path = TempFile(L"vqd-append-line-test.jsonl");
    // Deleting first keeps lines left from an earlier run out of the count checked at the end.
    DeleteFileW(path.c_str());
    constexpr int kLinesEach = 200;
    auto appendMany = [&path](char c) {
        const std::string line = std::string(3000, c) + "\n";
        for (int i = 0; i < kLinesEach; ++i)
            EXPECT_TRUE(Win32AppendWholeLine(path, line));
    };
    std::thread first(appendMany, 'a');
    std::thread second(appendMany, 'b');
    first.join();
    second.join();

    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::string line;
    int nLines = 0;
    while (std::getline(in, line)) {
        ++nLines;
        ASSERT_EQ(line.size(), 3000u) << "line " << nLines;
        // npos here means every character equals the first one. A line spliced from an 'a' writer
        // and a 'b' writer fails here, or fails the length check above.
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << nLines;
    }
    in.close();
    EXPECT_EQ(nLines, 2 * kLinesEach);
    DeleteFileW(path.c_str());
}

TEST(Win32AppendWholeLine, UnwritablePlaceIsReported)
{
    EXPECT_FALSE(Win32AppendWholeLine(TempFile(L"vqd-no-such-folder\\runs.jsonl"), "{}\n"));
}

} // namespace
