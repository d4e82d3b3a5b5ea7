#pragma once

// Starting the built programs from a test the same way on Linux and Windows: std::system and
// popen hand the line to /bin/sh there and to cmd.exe here, which quote and report exit codes
// each in their own way.

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

// The file name of a built program in a folder.
inline std::string ProgramPath(const std::string& dir, const std::string& name)
{
#if defined(_WIN32)
    return dir + "/" + name + ".exe";
#else
    return dir + "/" + name;
#endif
}

// One argument, quoted for the shell. Test paths hold no quote characters.
inline std::string Quote(const std::string& text)
{
#if defined(_WIN32)
    return "\"" + text + "\"";
#else
    return "'" + text + "'";
#endif
}

// A command line run in another folder.
inline std::string InFolder(const std::string& dir, const std::string& command)
{
#if defined(_WIN32)
    return "cd /d " + Quote(dir) + " && " + command;
#else
    return "cd " + Quote(dir) + " && " + command;
#endif
}

// cmd.exe /c drops the first and the last quote of a line that begins with one; a pair around
// the whole line keeps the rest as written.
inline std::string ShellLine(const std::string& command)
{
#if defined(_WIN32)
    return "\"" + command + "\"";
#else
    return command;
#endif
}

// The exit code of a program from what system or pclose returned; -1 when it did not exit.
inline int ExitCode(int nStatus)
{
#if defined(_WIN32)
    return nStatus;
#else
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
#endif
}

// cmd.exe's exit code when it could not start the program of the line at all, and what system
// and _pclose give when cmd.exe itself could not be started. Under Wine either happens now and
// then while many other processes start at once (the test programs run side by side); the line
// never ran, so it is run once more, and the test's output says so. No program of this project
// exits with either.
inline constexpr int kShellCouldNotStart = 9009;
inline constexpr int kShellNotStarted = -1;
inline constexpr int kShellStartTries = 2;

inline void SayLineNeverRan(const std::string& command, int nExit)
{
    std::fprintf(stderr,
                 "run_command: the shell could not start the line (exit %d), running it "
                 "once more: %s\n",
                 nExit, command.c_str());
}

inline bool LineNeverRan(int nExit)
{
#if defined(_WIN32)
    return nExit == kShellCouldNotStart || nExit == kShellNotStarted;
#else
    (void)nExit;
    return false;
#endif
}

inline int RunShell(const std::string& command)
{
    int nExit = -1;
    for (int nTry = 0; nTry < kShellStartTries; ++nTry) {
        nExit = ExitCode(std::system(ShellLine(command).c_str()));
        if (!LineNeverRan(nExit))
            break;
        if (nTry + 1 < kShellStartTries)
            SayLineNeverRan(command, nExit);
    }
    return nExit;
}

// Runs a command line and collects what it writes to its standard output, with the line ends
// of this platform read as '\n'.
inline int RunShellOutput(const std::string& command, std::string& out)
{
    const size_t nOutBefore = out.size();
    int nExit = -1;
    for (int nTry = 0; nTry < kShellStartTries; ++nTry) {
        out.resize(nOutBefore);
#if defined(_WIN32)
        FILE* pipe = _popen(ShellLine(command).c_str(), "r");
#else
        FILE* pipe = popen(command.c_str(), "r");
#endif
        if (pipe == nullptr) {
            nExit = kShellNotStarted;
            if (!LineNeverRan(nExit))
                return nExit;
            if (nTry + 1 < kShellStartTries)
                SayLineNeverRan(command, nExit);
            continue;
        }
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
#if defined(_WIN32)
        nExit = ExitCode(_pclose(pipe));
#else
        nExit = ExitCode(pclose(pipe));
#endif
        if (!LineNeverRan(nExit))
            break;
        if (nTry + 1 < kShellStartTries)
            SayLineNeverRan(command, nExit);
    }
    return nExit;
}

inline int ProcessId()
{
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

} // namespace testsupport
