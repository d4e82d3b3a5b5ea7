/*
 * Tests AppendWholeLine, first with two threads appending long lines to one file at once, then
 * with places it cannot write to and with a file that already has content. The read-back requires
 * each line to have the right length and to be made of one letter only. Any mixing of the two
 * writers' bytes therefore shows as a wrong length or a mixed line.
 */
#include "platform/linux/append_line.h"

#include "tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace {

// Two runs appending to one file at once each leave whole lines, long ones too.
TEST(AppendWholeLine, TwoWritersSharingAFileLeaveWholeLines)
{
    const CScratchDir dir("vqd-append-line");
    const std::string path = (dir.Path() / "runs.jsonl").string();
    constexpr int kLinesEach = 300;
    auto appendMany = [&path](char c) {
        // One letter plus 5000 more gives the 5001 that the read-back expects, since getline
        // strips the newline.
        const std::string line = std::string(1, c) + std::string(5000, c) + "\n";
        for (int i = 0; i < kLinesEach; ++i)
            EXPECT_TRUE(AppendWholeLine(path, line));
    };
    std::thread first(appendMany, 'a');
    std::thread second(appendMany, 'b');
    first.join();
    second.join();

    std::ifstream in(path, std::ios::binary);
    std::string line;
    int nLines = 0;
    while (std::getline(in, line)) {
        ++nLines;
        ASSERT_EQ(line.size(), 5001u) << "line " << nLines;
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << nLines;
    }
    EXPECT_EQ(nLines, 2 * kLinesEach);
}

TEST(AppendWholeLine, UnwritablePlacesAreReported)
{
    const CScratchDir dir("vqd-append-line");
    // A missing parent folder and a path that is itself a folder are both reported as false.
    EXPECT_FALSE(AppendWholeLine((dir.Path() / "missing" / "runs.jsonl").string(), "{}\n"));
    EXPECT_FALSE(AppendWholeLine(dir.Path().string(), "{}\n"));
    // What was there stays, and the line goes after it.
    const std::string path = (dir.Path() / "runs.jsonl").string();
    ASSERT_TRUE(AppendWholeLine(path, "one\n"));
    ASSERT_TRUE(AppendWholeLine(path, "two\n"));
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "one\ntwo\n");
}

} // namespace
