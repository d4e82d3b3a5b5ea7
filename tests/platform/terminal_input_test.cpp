/*
 * Feeds text through CLineKeys into a CTtyUiHost and records which keys reach the input sink. Each
 * case feeds its chunks, calls Finish, then posts an end-of-input key so that RunLoop delivers the
 * queued keys and stops. Each line gives its first character, and an empty or CRLF-only line gives
 * Enter. A last line without a newline still counts, and the device-change line arrives as a
 * device change.
 */
#include "platform/linux/terminal_input.h"
#include "ui/tty/tty_console.h"
#include "ui/tty/tty_ui_host.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Collects the keys that reach the dialog, up to the end of the input.
class CKeyLog final : public ITtyInputSink {
public:
    explicit CKeyLog(CTtyUiHost& host) : m_host(host) { m_host.SetInputSink(this); }
    void OnKey(int nKey) override
    {
        // End of input ends the host loop, so RunLoop returns after all earlier keys were
        // delivered.
        if (nKey == kKeyEndOfInput)
            m_host.EndLoop(0);
        else
            keys.push_back(nKey);
    }
    void OnDeviceChange() override { keys.push_back('*'); }
    bool OnIdle() override { return false; }
    std::vector<int> keys;

private:
    CTtyUiHost& m_host;
};

TEST(TerminalLineKeys, EachLineGivesItsFirstCharacterAndAnEmptyLineGivesEnter)
{
    struct CCase {
        const char* pszName;
        std::vector<std::string> chunks; // as the reads deliver them
        std::vector<int> keys;
    };
    // A line of over a mebibyte, split at 4096 bytes, still gives only its first character.
    const std::string strLong = "y" + std::string(1 << 20, 'n');
    const CCase cases[] = {
        {"lines", {"u\no\n"}, {'u', 'o'}},
        {"empty lines and CRLF", {"\n\r\nq\r\n"}, {kKeyEnter, kKeyEnter, 'q'}},
        {"a line split over reads", {"y", "es\n", "n", "o\n"}, {'y', 'n'}},
        {"a line only of CR and more", {"\rx\n"}, {'\r'}},
        {"a last line without its end", {"o\nc"}, {'o', 'c'}},
        {"a long line", {strLong.substr(0, 4096), strLong.substr(4096), "\n", "q\n"}, {'y', 'q'}},
        {"the device-change key", {"!\no\n"}, {'*', 'o'}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::ostringstream out;
        CTtyConsole console(out, false);
        CTtyUiHost host(console, ETtyAnswers::kKeys);
        host.SetDeviceChangeKey(kKeySimulatedDeviceChange);
        CKeyLog log(host);
        CLineKeys lines;
        for (const std::string& chunk : c.chunks)
            lines.Feed(chunk.data(), chunk.size(), host);
        // Finish delivers a last line that had no newline, as the "o\nc" case shows.
        lines.Finish(host);
        host.PostKey(kKeyEndOfInput);
        host.RunLoop();
        EXPECT_EQ(log.keys, c.keys);
    }
}

} // namespace
