// The built vqd-display-fw-updater as a user or a script meets it: keys piped into it, its
// standard input closed, signals sent to it. Every run must end by itself, within a bound, with
// nothing on standard error (where the sanitizers of the test builds report).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The programs of a build sit beside its test programs.
std::string BinDir()
{
    if (const char* pszDir = std::getenv("VQD_BIN_DIR"))
        return pszDir;
    char szPath[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    const std::string strSelf(szPath, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t nSlash = strSelf.find_last_of('/');
    return nSlash == std::string::npos ? "bin" : strSelf.substr(0, nSlash);
}

struct CProgramRun {
    bool bEnded = false; // false: it was still running at the deadline and was killed
    int nExit = -1;      // exit status when it exited
    int nSignal = 0;     // the signal that ended it otherwise
    std::string strOut;
    std::string strErr;
};

enum class EStdin {
    kPipe,   // the input is written, then the pipe is closed (or kept open until the end)
    kClosed, // descriptor 0 is not open at all
};

struct CProgramInput {
    std::vector<std::string> args;
    std::string strInput;
    EStdin stdinKind = EStdin::kPipe;
    bool bKeepInputOpen = false; // the pipe stays open, as a terminal nobody types into
    // Once standard output holds this text, nSignal is sent (once).
    std::string strSignalAfter;
    int nSignal = 0;
};

// Far beyond a whole update under the slowest sanitizer; reached only by a run that hangs.
constexpr auto kDeadline = std::chrono::seconds(180);

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

CProgramRun RunProgram(const CProgramInput& input)
{
    CProgramRun run;
    const std::string strPath = BinDir() + "/vqd-display-fw-updater";
    if (access(strPath.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "not built: " << strPath;
        return run;
    }
    // A program that has ended before taking all its input must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return run;
    std::vector<std::string> argv{strPath};
    argv.insert(argv.end(), input.args.begin(), input.args.end());
    std::vector<char*> pArgv;
    for (std::string& arg : argv)
        pArgv.push_back(arg.data());
    pArgv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec: the test program has threads.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (input.stdinKind == EStdin::kPipe)
            dup2(inPipe[0], STDIN_FILENO);
        else
            close(STDIN_FILENO);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        execv(pArgv[0], pArgv.data());
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }

    // The input is small: it fits the pipe, so writing it cannot block.
    size_t nWritten = 0;
    while (nWritten < input.strInput.size()) {
        const ssize_t n =
            write(inPipe[1], input.strInput.data() + nWritten, input.strInput.size() - nWritten);
        if (n <= 0)
            break;
        nWritten += static_cast<size_t>(n);
    }
    int inFd = inPipe[1];
    if (!input.bKeepInputOpen) {
        close(inFd);
        inFd = -1;
    }

    SetNonBlocking(outPipe[0]);
    SetNonBlocking(errPipe[0]);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    bool bSignalled = input.nSignal == 0;
    bool bOutOpen = true, bErrOpen = true;
    while ((bOutOpen || bErrOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{bOutOpen ? outPipe[0] : -1, POLLIN, 0},
                         {bErrOpen ? errPipe[0] : -1, POLLIN, 0}};
        poll(fds, 2, 100);
        char buffer[4096];
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0)
                (k == 0 ? run.strOut : run.strErr).append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                (k == 0 ? bOutOpen : bErrOpen) = false;
        }
        if (!bSignalled && run.strOut.find(input.strSignalAfter) != std::string::npos) {
            bSignalled = true;
            kill(pid, input.nSignal);
        }
    }
    if (bOutOpen || bErrOpen)
        kill(pid, SIGKILL);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    if (inFd >= 0)
        close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    run.bEnded = !bOutOpen && !bErrOpen;
    if (WIFEXITED(nStatus))
        run.nExit = WEXITSTATUS(nStatus);
    else if (WIFSIGNALED(nStatus))
        run.nSignal = WTERMSIG(nStatus);
    return run;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

const char* const kConfirmBox = "-- vqd-display-fw-updater: Information --\nPress the OK button";
const char* const kUpToDateBox =
    "-- vqd-display-fw-updater: Information --\nThe device firmware is up to date.\n";
const char* const kUsb3Box = "-- vqd-display-fw-updater: Error --\nVQ Display is not recognized";
const char* const kQuestionBox =
    "-- vqd-display-fw-updater: Error --\nFail to get a version number of the device.\n";
const char* const kMultipleBox = "-- vqd-display-fw-updater: Error --\nThere are multiple VQD "
                                 "devices. Please connect only one.\n";

struct CScenario {
    const char* pszName;
    std::vector<std::string> args;
    std::string strKeys;
    int nExit;
    // Each text shown exactly so many times.
    std::vector<std::pair<std::string, size_t>> counts;
};

// Runs each scenario's program to its end: the exit code, nothing on stderr (where a sanitizer
// reports), and each text as often as the scenario says.
template <size_t N> void RunScenarios(const CScenario (&scenarios)[N])
{
    for (const CScenario& s : scenarios) {
        SCOPED_TRACE(s.pszName);
        CProgramInput input;
        input.args = s.args;
        input.strInput = s.strKeys;
        const CProgramRun run = RunProgram(input);
        ASSERT_TRUE(run.bEnded) << run.strOut;
        EXPECT_EQ(run.nExit, s.nExit) << run.strOut;
        EXPECT_EQ(run.strErr, "");
        for (const auto& [strText, nTimes] : s.counts)
            EXPECT_EQ(Count(run.strOut, strText), nTimes) << strText << "\n" << run.strOut;
    }
}

// '!' is the simulation's "a device changed now": while no update runs the dialog hears of a
// device change at that moment, whatever box is open. The display itself stays attached.
TEST(TtyProgram, ADeviceChangeInsideEveryBoxIsHandledAndTheRunEndsCleanly)
{
    const CScenario scenarios[] = {
        // The list is rebuilt under the box; OK then starts the update on the new object.
        {"confirmation",
         {"--simulate"},
         "u\n!\no\n",
         0,
         {{kConfirmBox, 1}, {"Update succeeded.\n[O]K? OK", 1}}},
        // The refusal quits the program, even though the object that refused is gone.
        {"USB 3.0 refusal",
         {"--simulate", "--speed", "high"},
         "u\no\n!\no\n",
         4,
         {{kUsb3Box, 1}, {"Result: the update was refused.\n", 1}}},
        // Start-up boxes: the rebuild runs once the list being built is complete, and shows
        // its own boxes again.
        {"up to date",
         {"--simulate", "--display-version", "01.05.00"},
         "!\no\no\n",
         0,
         {{kUpToDateBox, 2}}},
        {"version question",
         {"--simulate", "--fault", "serial=refuse"},
         "!\ny\ny\nq\n",
         4,
         {{kQuestionBox, 2}, {"There are no devices", 0}}},
        {"several displays",
         {"--simulate", "--fault", "second-display"},
         "!\no\no\nq\n",
         4,
         {{kMultipleBox, 2}, {"There are no devices", 0}}},
        {"about",
         {"--simulate"},
         "a\n!\no\nq\n",
         4,
         {{"-- About VQ Display updater --\n", 1}, {"Result: no update was done.\n", 1}}},
    };
    RunScenarios(scenarios);
}

// One plug reaches the program as a burst of device changes: while no update runs the burst
// rebuilds the list once, which the display's up-to-date box shows each time it comes. A key
// after the burst meets the list the burst led to.
TEST(TtyProgram, ABurstOfDeviceChangesRebuildsTheListOnce)
{
    const std::string burst = "!\n!\n!\n!\n!\n!\n!\n!\n!\n!\n";
    const CScenario scenarios[] = {
        {"in the idle dialog",
         {"--simulate", "--display-version", "01.05.00"},
         "o\n" + burst + "o\nq\n",
         0,
         {{kUpToDateBox, 2}}},
        {"inside the up-to-date box",
         {"--simulate", "--display-version", "01.05.00"},
         burst + "o\no\n",
         0,
         {{kUpToDateBox, 2}}},
        // The unplug key is a change like any other while no update runs.
        {"unplugged amid the burst",
         {"--simulate"},
         "!\n!\n-\n!\n!\n",
         3,
         {{"There are no devices.\n", 1}}},
    };
    RunScenarios(scenarios);
}

const char* const kNotFoundBox = "-- vqd-display-fw-updater: Warning --\nVQ Display is not found.";
const char* const kNoDevicesBox = "There are no devices.\n";
const char* const kAbortedResult =
    "Result: the display went away during the update; the update was aborted.\n";

// During an update a device change ends it only when the display has gone: the program asks
// whether the display is still listed, since the notifications also come for other devices of
// the display's kinds. A change that leaves the display attached lets the update go on; the
// display's unplug ('-') aborts it, as a real unplug does, also after changes that did not.
TEST(TtyProgram, DuringAnUpdateOnlyTheDisplaysUnplugAbortsIt)
{
    const CScenario scenarios[] = {
        {"a change with the display attached",
         {"--simulate"},
         "u\no\n!\n",
         0,
         {{"Result: Update succeeded.\n", 1}, {kNotFoundBox, 0}}},
        {"a burst of changes with the display attached",
         {"--simulate"},
         "u\no\n!\n!\n!\n!\n!\n",
         0,
         {{"Result: Update succeeded.\n", 1}, {kNotFoundBox, 0}}},
        {"the display unplugged",
         {"--simulate"},
         "u\no\n-\n",
         5,
         {{kNotFoundBox, 1}, {"Result: Update succeeded.\n", 0}, {kAbortedResult, 1}}},
        // Each change is asked about afresh: the answer for the ones before is not kept.
        {"the display unplugged after changes that left it",
         {"--simulate"},
         "u\no\n!\n!\n-\n!\n",
         5,
         {{kNotFoundBox, 1}, {"Result: Update succeeded.\n", 0}, {kAbortedResult, 1}}},
        {"unplugged by the progress, with changes before",
         {"--simulate", "--unplug-at", "60"},
         "u\no\n!\n!\n",
         5,
         {{kNotFoundBox, 1}, {"Result: Update succeeded.\n", 0}, {kAbortedResult, 1}}},
        // Another bridge of the display's kind is listed beside it and changes nothing.
        {"a change beside another FTDI device",
         {"--simulate", "--fault", "other-ftdi"},
         "u\no\n!\n",
         0,
         {{"Result: Update succeeded.\n", 1}, {kNotFoundBox, 0}}},
        // While idle the unplug rebuilds the list, which finds no display.
        {"unplugged in the idle dialog", {"--simulate"}, "-\n", 3, {{kNoDevicesBox, 1}}},
        {"unplugged inside the confirmation",
         {"--simulate"},
         "u\n-\no\n",
         4,
         {{kNoDevicesBox, 1},
          {"Result: Update succeeded.\n", 0},
          {"Result: the update was not started.\n", 1}}},
    };
    RunScenarios(scenarios);
}

TEST(TtyProgram, EndOfInputInsideABoxTakesItsDefaultAndThenClosesTheIdleDialog)
{
    const CScenario scenarios[] = {
        {"confirmation", {"--simulate"}, "u\n", 4, {{"Cancel (no input)\n", 1}}},
        {"about", {"--simulate"}, "a\n", 4, {{"-- About VQ Display updater --\n", 1}}},
        {"up to date at start-up",
         {"--simulate", "--display-version", "01.04.00"},
         "",
         0,
         {{"OK (no input)\n", 1}}},
        // During the update the end is ignored; the result box ends the program.
        {"update running", {"--simulate"}, "u\no\n", 0, {{"Update succeeded.\n[O]K? OK", 1}}},
    };
    RunScenarios(scenarios);
}

TEST(TtyProgram, ALongInputLineCountsByItsFirstCharacter)
{
    CProgramInput input;
    input.args = {"--simulate"};
    // Longer than any read: the rest of the line is passed over, not kept.
    input.strInput = "c" + std::string(200000, 'u') + "\nq\n";
    // More than a pipe holds: writing it waits for the program's reader, which keeps reading.
    const CProgramRun run = RunProgram(input);
    ASSERT_TRUE(run.bEnded);
    EXPECT_EQ(run.nExit, 4) << run.strOut;
    EXPECT_EQ(Count(run.strOut, kConfirmBox), 0u); // 'c' is no key of the dialog; 'u' never came
    EXPECT_EQ(run.strErr, "");
}

// This machine has no VQ Display: without --simulate the first box is the not-found one.
TEST(TtyProgram, WithStandardInputClosedTheFirstBoxTakesItsDefaultAndTheProgramEnds)
{
    CProgramInput input;
    input.stdinKind = EStdin::kClosed;
    const CProgramRun run = RunProgram(input);
    ASSERT_TRUE(run.bEnded) << run.strOut;
    EXPECT_EQ(run.nExit, 3) << run.strOut;
    EXPECT_NE(run.strOut.find("OK (no input)\n"), std::string::npos) << run.strOut;
    EXPECT_EQ(run.strErr, "");
}

TEST(TtyProgram, SignalsThatWouldEndTheProgramAskTheDialogToCloseInstead)
{
    struct CCase {
        int nSignal;
        const char* pszAfter; // sent once the output shows this
        const char* pszShown;
    };
    const CCase cases[] = {
        {SIGTERM, "Keys:", "Result: no update was done.\n"},
        {SIGQUIT, "Keys:", "Result: no update was done.\n"},
        {SIGUSR1, "Keys:", "Result: no update was done.\n"},
        {SIGALRM, "Keys:", "Result: no update was done.\n"},
        // A hang-up is the end of the input: the open box takes its default, and the idle
        // dialog then closes.
        {SIGHUP, "Keys:", "Result: no update was done.\n"},
        {SIGHUP, "(Enter: Cancel)? ", "Cancel (no input)\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(strsignal(c.nSignal));
        CProgramInput input;
        input.args = {"--simulate"};
        input.strInput = c.pszAfter[0] == 'K' ? "" : "u\n";
        input.bKeepInputOpen = true;
        input.strSignalAfter = c.pszAfter;
        input.nSignal = c.nSignal;
        const CProgramRun run = RunProgram(input);
        ASSERT_TRUE(run.bEnded) << run.strOut;
        EXPECT_EQ(run.nSignal, 0);
        EXPECT_EQ(run.nExit, 4) << run.strOut;
        EXPECT_NE(run.strOut.find(c.pszShown), std::string::npos) << run.strOut;
        EXPECT_EQ(run.strErr, "");
    }
}

// A run on a pseudo-terminal, as a user at a terminal meets the program: each step waits until
// the output shows its text (after the previous step's), then types its bytes.
struct CTerminalStep {
    std::string strAfter;
    std::string strKeys;
};

struct CTerminalRun {
    CProgramRun run;
    bool bModesRestored = false; // the terminal's modes are as they were before the run
};

CTerminalRun RunOnTerminal(const std::vector<std::string>& args,
                           const std::vector<CTerminalStep>& steps)
{
    CTerminalRun result;
    CProgramRun& run = result.run;
    const std::string strPath = BinDir() + "/vqd-display-fw-updater";
    if (access(strPath.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "not built: " << strPath;
        return result;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0)
            close(master);
        return result;
    }
    const std::string strSlave = ptsname(master);
    // Held open by the test too, so that its modes can be read once the program has ended.
    const int slave = open(strSlave.c_str(), O_RDWR | O_NOCTTY);
    int errPipe[2];
    if (slave < 0 || pipe(errPipe) != 0) {
        ADD_FAILURE() << "cannot open " << strSlave;
        close(master);
        if (slave >= 0)
            close(slave);
        return result;
    }
    // A terminal as one is usually set up, flow control both ways included.
    termios before{};
    tcgetattr(slave, &before);
    before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    before.c_iflag |= IXON | IXOFF;
    tcsetattr(slave, TCSANOW, &before);
    tcgetattr(slave, &before);

    std::vector<std::string> argv{strPath};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pArgv;
    for (std::string& arg : argv)
        pArgv.push_back(arg.data());
    pArgv.push_back(nullptr);
    const char* pszSlave = strSlave.c_str();

    const pid_t pid = fork();
    if (pid == 0) {
        // Its own session, with the terminal as its controlling one: the terminal's signal
        // keys would reach it.
        setsid();
        const int fd = open(pszSlave, O_RDWR);
        if (fd < 0)
            _exit(126);
        dup2(fd, STDIN_FILENO);
        dup2(fd, STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (int other : {fd, master, slave, errPipe[0], errPipe[1]})
            if (other > STDERR_FILENO)
                close(other);
        execv(pArgv[0], pArgv.data());
        _exit(127);
    }
    close(errPipe[1]);
    if (pid < 0) {
        close(master);
        close(slave);
        close(errPipe[0]);
        return result;
    }

    SetNonBlocking(master);
    SetNonBlocking(errPipe[0]);
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    size_t nStep = 0;
    size_t nSearchFrom = 0;
    bool bExited = false;
    int nStatus = 0;
    const auto drain = [&] {
        char buffer[4096];
        for (int k = 0; k < 2; ++k) {
            const int fd = k == 0 ? master : errPipe[0];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                (k == 0 ? run.strOut : run.strErr).append(buffer, static_cast<size_t>(n));
        }
    };
    while (!bExited && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 100);
        drain();
        if (nStep < steps.size()) {
            const size_t nAt = run.strOut.find(steps[nStep].strAfter, nSearchFrom);
            if (nAt != std::string::npos) {
                nSearchFrom = nAt + steps[nStep].strAfter.size();
                const std::string& keys = steps[nStep].strKeys;
                if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
                    ADD_FAILURE() << "the keys of step " << nStep << " were not all typed";
                ++nStep;
            }
        }
        bExited = waitpid(pid, &nStatus, WNOHANG) == pid;
    }
    if (!bExited) {
        kill(pid, SIGKILL);
        waitpid(pid, &nStatus, 0);
    }
    drain();
    // Where the output shows a line's end, the terminal sends "\r\n"; the texts looked for
    // have "\n" alone.
    std::string strOut;
    for (char c : run.strOut)
        if (c != '\r')
            strOut += c;
    run.strOut = strOut;
    run.bEnded = bExited && nStep == steps.size();
    if (bExited && WIFEXITED(nStatus))
        run.nExit = WEXITSTATUS(nStatus);
    else if (WIFSIGNALED(nStatus))
        run.nSignal = WTERMSIG(nStatus);

    termios after{};
    result.bModesRestored = tcgetattr(slave, &after) == 0 && after.c_iflag == before.c_iflag &&
                            after.c_lflag == before.c_lflag;
    close(master);
    close(slave);
    close(errPipe[0]);
    return result;
}

// In a terminal every key is a key: the terminal's own meaning of a control key (stopping the
// output, a signal, the next key literally) must not take over the program, least of all
// while an update runs. Ctrl-C and Ctrl-D ask the dialog to close, as the signals do.
TEST(TtyProgram, ControlKeysInATerminalAreKeysOfTheProgram)
{
    const std::string kCtrlS = "\x13", kCtrlQ = "\x11", kCtrlC = "\x03", kCtrlD = "\x04",
                      kCtrlZ = "\x1a", kCtrlBackslash = "\x1c", kCtrlV = "\x16", kCtrlO = "\x0f";
    const char* const kRefused = "The update is running: the program ends when it has finished.";
    struct CCase {
        const char* pszName;
        std::vector<CTerminalStep> steps;
        int nExit;
        std::vector<std::pair<std::string, size_t>> counts;
    };
    // Keys typed together with the OK that starts the update reach the dialog while it runs:
    // they are queued before anything the update sends.
    const std::string kAllButCtrlCAndD =
        kCtrlZ + kCtrlBackslash + kCtrlV + kCtrlO + kCtrlS + kCtrlQ;
    const CCase cases[] = {
        // With the terminal's flow control on, Ctrl-S stops the output: the program's next
        // write waits for a Ctrl-Q that nobody types, and the update with it.
        {"Ctrl-S at the confirmation and during the update",
         {{"Keys:", "u"}, {"(Enter: Cancel)? ", kCtrlS + "o" + kCtrlS}, {"Update succeeded.", "o"}},
         0,
         {{"Result: Update succeeded.\n", 1}}},
        // Typed once each stage shows its progress, when the UI thread is busy writing it.
        {"Ctrl-S in each stage of the update",
         {{"Keys:", "u"},
          {"(Enter: Cancel)? ", "o"},
          {"Writting FX3(Flash) Data", kCtrlS},
          {"Writing Firmware data", kCtrlS},
          {"Update succeeded.", "o"}},
         0,
         {{"Result: Update succeeded.\n", 1}}},
        // None of them stops, suspends or ends the program; Ctrl-C and Ctrl-D are refused.
        {"every control key during the update",
         {{"Keys:", "u"},
          {"(Enter: Cancel)? ", "o" + kAllButCtrlCAndD + kCtrlC + kCtrlD},
          {"Update succeeded.", "o"}},
         0,
         {{"Result: Update succeeded.\n", 1}, {kRefused, 2}}},
        // Outside an update: Ctrl-C cancels the confirmation, Ctrl-D closes the dialog, and
        // the other keys are passed over.
        {"control keys in a box and in the dialog",
         {{"Keys:", kAllButCtrlCAndD + "u"},
          {"(Enter: Cancel)? ", kCtrlC},
          {"Cancel", kCtrlD}}, // the box's answer, behind its prompt
         4,
         {{"Result: the update was not started.\n", 1}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CTerminalRun terminal = RunOnTerminal({"--simulate"}, c.steps);
        const CProgramRun& run = terminal.run;
        ASSERT_TRUE(run.bEnded) << run.strOut;
        EXPECT_EQ(run.nSignal, 0);
        EXPECT_EQ(run.nExit, c.nExit) << run.strOut;
        EXPECT_EQ(run.strErr, "");
        EXPECT_TRUE(terminal.bModesRestored);
        for (const auto& [strText, nTimes] : c.counts)
            EXPECT_EQ(Count(run.strOut, strText), nTimes) << strText << "\n" << run.strOut;
    }
}

} // namespace
