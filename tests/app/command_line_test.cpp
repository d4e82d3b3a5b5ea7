/*
 * Tests how a Windows command line is turned into switches. Table-driven cases pass raw wide
 * strings to LinkModeFromCommandLine and SwitchesFromCommandLine, compare each resulting field,
 * and print the input when a check fails. The tables encode the parser's rules. Switch names match
 * without regard to case, with either a "--" or a "/" prefix. Only a whole argument counts, and a
 * quoted group is one argument. Anything unknown is ignored, and --log consumes the argument that
 * follows it.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsCommandLine, OnlyTheFastLinkSwitchChoosesTheFastLink)
{
    // Each case pairs a command line with the mode expected from it. A null pointer is one of the
    // inputs, and it must give the exact mode, just as an empty or blank line does.
    const struct {
        const wchar_t* pszCmdLine;
        ELinkMode mode;
    } cases[] = {
        {nullptr, ELinkMode::kExact},
        {L"", ELinkMode::kExact},
        {L"   \t ", ELinkMode::kExact},
        {L"--fast-link", ELinkMode::kFast},
        {L"/fast-link", ELinkMode::kFast},
        {L"/FAST-LINK", ELinkMode::kFast},
        {L"  --Fast-Link  ", ELinkMode::kFast},
        {L"\"--fast-link\"", ELinkMode::kFast},
        {L"something --fast-link else", ELinkMode::kFast},
        {L"other\t/fast-link", ELinkMode::kFast},
        // Anything else is ignored, as the program always has.
        {L"--fast-linker", ELinkMode::kExact},
        {L"--fast", ELinkMode::kExact},
        {L"fast-link", ELinkMode::kExact},
        {L"-fast-link", ELinkMode::kExact},
        {L"\"--fast-link extra\"", ELinkMode::kExact},
        {L"--fast-link=1", ELinkMode::kExact},
    };
    for (const auto& c : cases) {
        // A null pointer cannot build a wstring, so that case is labelled "(null)" in failure
        // messages. The narrowing copy into std::string serves only the message and reads
        // correctly for these ASCII inputs.
        const std::wstring text = c.pszCmdLine ? c.pszCmdLine : L"(null)";
        EXPECT_EQ(LinkModeFromCommandLine(c.pszCmdLine), c.mode)
            << std::string(text.begin(), text.end());
    }
}

TEST(WindowsCommandLine, CheckSwitchInEitherSpellingAndBesideTheOthers)
{
    // The last case quotes "--check /fast-link" as a single argument with a space inside it. That
    // argument matches neither switch, so both fields keep their defaults.
    const struct {
        const wchar_t* pszCmdLine;
        bool bCheck;
        ELinkMode mode;
    } cases[] = {
        {L"", false, ELinkMode::kExact},
        {L"--check", true, ELinkMode::kExact},
        {L"/CHECK", true, ELinkMode::kExact},
        {L"/check --fast-link", true, ELinkMode::kFast},
        {L"check", false, ELinkMode::kExact},
        {L"--checks", false, ELinkMode::kExact},
        {L"\"--check /fast-link\"", false, ELinkMode::kExact},
    };
    for (const auto& c : cases) {
        // No case in this table is null, so the wstring is built straight from the pointer.
        const std::wstring text = c.pszCmdLine;
        const CWin32Switches switches = SwitchesFromCommandLine(c.pszCmdLine);
        EXPECT_EQ(switches.bCheck, c.bCheck) << std::string(text.begin(), text.end());
        EXPECT_EQ(switches.linkMode, c.mode) << std::string(text.begin(), text.end());
    }
}

TEST(WindowsCommandLine, QuietAndForceInEitherSpelling)
{
    // Bare words such as "quiet force" and a longer name such as "--quieter" set neither flag, so
    // a switch needs both its prefix and its exact name.
    const struct {
        const wchar_t* pszCmdLine;
        bool bQuiet;
        bool bForce;
    } cases[] = {
        {L"", false, false},      {L"/quiet", true, false},       {L"--QUIET --force", true, true},
        {L"/Force", false, true}, {L"quiet force", false, false}, {L"--quieter", false, false},
    };
    for (const auto& c : cases) {
        const std::wstring text = c.pszCmdLine;
        const CWin32Switches switches = SwitchesFromCommandLine(c.pszCmdLine);
        EXPECT_EQ(switches.bQuiet, c.bQuiet) << std::string(text.begin(), text.end());
        EXPECT_EQ(switches.bForce, c.bForce) << std::string(text.begin(), text.end());
    }
}

TEST(WindowsCommandLine, LogTakesTheNextArgumentAsItsFile)
{
    // The path is the raw next argument with its quotes removed. When --log comes last, or is
    // followed by "", the path is empty. In "--log --check" the second switch is taken as the
    // path, which is why bCheck stays false.
    const struct {
        const wchar_t* pszCmdLine;
        const wchar_t* pszLog;
        bool bCheck;
    } cases[] = {
        {L"--log C:\\logs\\runs.jsonl", L"C:\\logs\\runs.jsonl", false},
        {L"/LOG \"C:\\my logs\\runs.jsonl\" /check", L"C:\\my logs\\runs.jsonl", true},
        // The file is the next argument, whatever it looks like.
        {L"--log --check", L"--check", false},
        {L"--log", L"", false},
        {L"--log \"\"", L"", false},
    };
    for (const auto& c : cases) {
        const std::wstring text = c.pszCmdLine;
        const CWin32Switches switches = SwitchesFromCommandLine(c.pszCmdLine);
        EXPECT_EQ(switches.strLogPath, c.pszLog) << std::string(text.begin(), text.end());
        EXPECT_EQ(switches.bCheck, c.bCheck) << std::string(text.begin(), text.end());
    }
}

} // namespace
