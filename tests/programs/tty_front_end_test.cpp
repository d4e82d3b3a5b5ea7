/*
 * Runs the terminal updater's front end in-process through RunTtyFrontEnd, with string streams in
 * place of standard output and error and an environment that says whether output is a terminal and
 * keeps input unread, so answers come from --yes or --no. Nearly every run uses --simulate, so the
 * simulated display, its faults and its version stand in for hardware. The tests cover the exit
 * status of each outcome, the ordered dialog text, the --check comparison, the JSON run log,
 * --force, in-place progress on a terminal, box captions taken from the program path, and argument
 * errors. They also check that the D2XX trace of a run matches the simulator's own reference
 * update write for write. Files go into scratch or per-test temporary directories that are removed
 * when the test ends.
 */
#include "programs/tty/tty_front_end.h"
#include "tests/device/sim_update_harness.h"
#include "tests/scratch_dir.h"
#include "tests/support/json_reader.h"
#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run left behind: its exit status, which stays -1 only if RunTtyFrontEnd never returned
// into it, and all text written to each stream.
struct CRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

// args holds the arguments without the program name; pszProgram stands in its place, and the
// renamed-program test shows that its file name becomes the caption of every box.
CRun RunUpdater(std::vector<std::string> args, bool bTerminal = false,
                const char* pszProgram = "/usr/bin/vqd-display-fw-updater")
{
    std::ostringstream out;
    std::ostringstream err;
    CTtyEnvironment environment;
    environment.bOutputIsTerminal = bTerminal;
    // Questions are never answered from input here, so each test that reaches a question decides
    // it with --yes or --no.
    environment.bReadInput = false;
    CRun run;
    run.nExit = RunTtyFrontEnd(pszProgram, args, out, err, environment);
    run.strOut = out.str();
    run.strErr = err.str();
    return run;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Both texts are matched byte for byte against the output, so their spelling must follow what the
// program prints.
const char* const kConfirm = "Press the OK button to start software update.\n";
const char* const kLost = "And make sure VQ Dispaly is powered on.\n";

// Every part of shown must appear in the output in the listed order; notShown parts must appear
// nowhere.
struct CScenario {
    const char* pszName;
    std::vector<std::string> args;
    int nExit;
    std::vector<std::string> shown; // in this order
    std::vector<std::string> notShown;
};

TEST(TtyFrontEnd, ScriptedRunsOnTheSimulatedDisplayShowTheDialogAndExitWithTheOutcome)
{
    // Exit statuses follow TtyExitCode: 0 for success or up to date, 1 failed, 3 no monitor, 4
    // cancelled or refused, 5 aborted. For example, "display lost at 40 percent" unplugs after the
    // FX3 stage reports 40%, so that line is the last progress, a Warning box follows, neither
    // result line appears and the run exits 5; unplugging at 100 percent instead ends as an
    // ordinary failure with status 1.
    const CScenario scenarios[] = {
        {"whole update",
         {"--simulate", "--yes"},
         0,
         {"Device:    VQ Display(0)\n", "Package:   v1.04.00\n", "Update to 010400\n",
          "Update:    enabled\n", "-- vqd-display-fw-updater: Information --\n", kConfirm,
          "? OK (--yes)\n", "Update:    disabled\n", "Writting FX3(Flash) Data[0%]\n",
          "Writting FX3(Flash) Data[100%]\n", "Writing Firmware data[100%]\n",
          "Update succeeded.\n[O]K? OK (--yes)\n", "Result: Update succeeded.\n"},
         {"Update failed."}},
        {"newer display",
         {"--simulate", "--yes", "--display-version", "01.05.00"},
         0,
         {"Update to 010500(New) -> 010400(Old)\n", "Update:    disabled\n",
          "The device firmware is up to date.\n", "Result: The device firmware is up to date.\n"},
         {kConfirm, "Writting"}},
        {"equal display",
         {"--simulate", "--yes", "--display-version=01.04.00"},
         0,
         {"Update to 010400\n", "The device firmware is up to date.\n"},
         {kConfirm}},
        {"confirmation declined",
         {"--simulate", "--no"},
         4,
         {kConfirm, "[O]K / [C]ancel (Enter: Cancel)? Cancel (--no)\n"},
         {"Writting", "Update succeeded."}},
        {"display lost at 40 percent",
         {"--simulate", "--yes", "--unplug-at", "40"},
         5,
         {"Writting FX3(Flash) Data[40%]\n", "-- vqd-display-fw-updater: Warning --\n", kLost},
         {"Writing Firmware data", "Update succeeded.", "Update failed."}},
        {"device change at 100 percent is ignored",
         {"--simulate", "--yes", "--unplug-at", "100"},
         1,
         {"Writting FX3(Flash) Data[100%]\n", "Update failed.\nTry updating again.\n"},
         {kLost}},
        {"slow USB link",
         {"--simulate", "--yes", "--speed", "high"},
         4,
         {kConfirm, "-- vqd-display-fw-updater: Error --\n",
          "VQ Display is not recognized correctly."},
         {"Writting"}},
        {"no monitor",
         {"--simulate", "--yes", "--fault", "no-monitor"},
         3,
         {"And make sure VQ Display is powered on.\n"},
         {kConfirm}},
        {"unreadable version, update declined",
         {"--simulate", "--no", "--fault", "serial=refuse"},
         4,
         {"Fail to get a version number of the device.\nWill you update the device?\n",
          "? No (--no)\n", "Updating is canceled.\n"},
         {"Writting"}},
        {"unreadable version, updated all the same",
         {"--simulate", "--yes", "--fault", "serial=refuse"},
         0,
         {"? Yes (--yes)\n", "Update to 010400\n", "Writing Firmware data[100%]\n",
          "Update succeeded.\n"},
         {"Writting FX3"}},
    };
    for (const CScenario& s : scenarios) {
        // Names the scenario in any failure message from this pass of the loop.
        SCOPED_TRACE(s.pszName);
        const CRun run = RunUpdater(s.args);
        EXPECT_EQ(run.nExit, s.nExit);
        // Each search starts just after the previous match, so in the whole update "Update:
        // enabled" must be found before "Update:    disabled", and the same text cannot satisfy
        // two entries.
        size_t nFrom = 0;
        for (const std::string& part : s.shown) {
            const size_t nAt = run.strOut.find(part, nFrom);
            EXPECT_NE(nAt, std::string::npos) << "missing or out of order: " << part;
            // A missing part leaves nFrom where it was, so the later parts are still looked for
            // and one miss does not fail them all.
            if (nAt != std::string::npos)
                nFrom = nAt + part.size();
        }
        for (const std::string& part : s.notShown)
            EXPECT_FALSE(Has(run.strOut, part)) << "shown: " << part;
        // Not a terminal: plain lines only.
        EXPECT_FALSE(Has(run.strOut, "\x1b")) << run.strOut;
        EXPECT_FALSE(Has(run.strOut, "\r")) << run.strOut;
        // No scenario writes anything to standard error.
        EXPECT_TRUE(run.strErr.empty()) << run.strErr;
    }
}

TEST(TtyFrontEnd, CheckComparesTheFlashWritesNothingAndExitsWithItsAnswer)
{
    // The simulated display's flash holds the older image it left the factory with: every
    // block differs from the package.
    const CRun erased = RunUpdater({"--simulate", "--check"});
    // Status 1 from --check means the flash differs from the package.
    EXPECT_EQ(erased.nExit, 1) << erased.strOut;
    EXPECT_TRUE(Has(erased.strOut, "VQ Display(0): display firmware 010200, FX3 firmware 0237\n"))
        << erased.strOut;
    EXPECT_TRUE(Has(erased.strOut, "Package v1.04.00: display firmware 010400")) << erased.strOut;
    EXPECT_TRUE(Has(erased.strOut, "Block 0: differs\n")) << erased.strOut;
    EXPECT_TRUE(Has(erased.strOut, "The display does not hold the packaged firmware: blocks 0, 1"))
        << erased.strOut;
    EXPECT_TRUE(Has(erased.strOut, "1 in 256")) << erased.strOut;
    // "Writ" covers both progress spellings, so no write stage may have run.
    EXPECT_FALSE(Has(erased.strOut, "Writ")) << erased.strOut;
    EXPECT_FALSE(Has(erased.strOut, "Press the OK button")) << erased.strOut;

    // With no monitor the check stops with status 3 before comparing any block.
    const CRun noMonitor = RunUpdater({"--simulate", "--check", "--fault", "no-monitor"});
    EXPECT_EQ(noMonitor.nExit, 3) << noMonitor.strOut;
    EXPECT_FALSE(Has(noMonitor.strOut, "Block 0")) << noMonitor.strOut;

    // The version question is answered Yes; the check goes on with the version unknown.
    const CRun unknown = RunUpdater({"--simulate", "--check", "--display-version", "none"});
    EXPECT_EQ(unknown.nExit, 1) << unknown.strOut;
    EXPECT_TRUE(Has(unknown.strOut, "display firmware unknown")) << unknown.strOut;
    EXPECT_TRUE(Has(unknown.strOut, "Block 0: differs\n")) << unknown.strOut;

    // --check together with --no is rejected as an argument error, status 2.
    const CRun both = RunUpdater({"--check", "--no"});
    EXPECT_EQ(both.nExit, 2);
}

// A file that cannot be opened yields an empty vector, since the first getline already fails.
std::vector<std::string> FileLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --log: one JSON line per run, with the outcome, its exit status and where it failed.
TEST(TtyFrontEnd, LogAppendsOneJsonLinePerRunWithItsOutcome)
{
    // All cases append to one log file, so after the n-th run it must hold exactly n lines.
    const CScratchDir dir("vqd-tty-log");
    const std::string log = (dir.Path() / "runs.jsonl").string();
    const struct {
        const char* name;
        std::vector<std::string> args;
        int nExit;
        const char* action;
        const char* outcome;
        // Compared only when failedStage is set; otherwise failed_stage must be JSON null.
        const char* failedStage; // null: none
        double errorCode;        // with a failed stage
    } cases[] = {
        {"whole update", {"--yes"}, 0, "update", "succeeded", nullptr, 0},
        {"up to date",
         {"--yes", "--display-version", "01.04.00"},
         0,
         "nothing",
         "up to date",
         nullptr,
         0},
        {"no device", {"--yes", "--fault", "unplug=1"}, 3, "nothing", "no device", nullptr, 0},
        {"failing FX3 stage",
         {"--yes", "--fault", "fx3-transfer=20"},
         1,
         "update",
         "failed",
         "fx3",
         31},
        {"device lost in the FX3 stage",
         {"--yes", "--unplug-at", "40"},
         5,
         "update",
         "device lost",
         "fx3",
         995},
        // Without a version the FX3 stage is left out: 40 percent is the display stage's.
        {"device lost in the display stage",
         {"--yes", "--display-version", "none", "--unplug-at", "40"},
         5,
         "update",
         "device lost",
         "display",
         995},
        {"check", {"--check"}, 1, "check", "differs", nullptr, 0},
    };
    // Counted across the cases, so a run that writes no line or more than one fails the size
    // check.
    size_t nLines = 0;
    for (const auto& c : cases) {
        // The log options come first and the case's own arguments follow them.
        std::vector<std::string> args = {"--simulate", "--log", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CRun run = RunUpdater(args);
        EXPECT_EQ(run.nExit, c.nExit) << c.name << "\n" << run.strOut;
        const std::vector<std::string> lines = FileLines(log);
        ASSERT_EQ(lines.size(), ++nLines) << c.name;
        const auto json = testsupport::CJsonReader::Parse(lines.back());
        ASSERT_TRUE(json) << c.name << ": " << lines.back();
        const testsupport::JsonValue& v = *json;
        // Every record carries every field, even when its value is null.
        for (const char* field :
             {"time", "program", "version", "host", "display", "package", "link_speed", "action",
              "stages", "outcome", "exit_code", "failed_stage", "error_code"})
            EXPECT_TRUE(v.Has(field)) << c.name << ": " << field;
        EXPECT_EQ(v["program"].text, "vqd-display-fw-updater") << c.name;
        EXPECT_EQ(v["version"].text, "1.04.00") << c.name;
        EXPECT_EQ(v["action"].text, c.action) << c.name;
        EXPECT_EQ(v["outcome"].text, c.outcome) << c.name;
        EXPECT_EQ(v["exit_code"].number, c.nExit) << c.name;
        if (c.failedStage) {
            EXPECT_EQ(v["failed_stage"].text, c.failedStage) << c.name;
            EXPECT_EQ(v["error_code"].number, c.errorCode) << c.name;
        } else {
            EXPECT_TRUE(v["failed_stage"].IsNull()) << c.name;
        }
        // True for the cases whose second argument is --display-version, such as "up to date": the
        // display then reports the given version, so the simulator's default 01.02.00 is checked
        // only for the others. The "no device" case has no display to report at all.
        const bool bVersionGiven = c.args.size() > 2 && c.args[1] == "--display-version";
        if (std::string(c.outcome) != "no device" && !bVersionGiven) {
            EXPECT_EQ(v["display"]["version_text"].text, "01.02.00") << c.name;
            EXPECT_EQ(v["display"]["version"].text, "010200") << c.name;
            EXPECT_EQ(v["display"]["fx3_version"].text, "0237") << c.name;
        }
        EXPECT_EQ(v["package"]["version"].text, "010400") << c.name;
    }

    // The whole update: each stage with its result and a duration, on a super-speed link.
    const auto first = testsupport::CJsonReader::Parse(FileLines(log).front());
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["link_speed"].text, "super");
    const std::vector<testsupport::JsonValue>& stages = (*first)["stages"].items;
    // A whole update on the simulated display runs three stages in this order.
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages[0]["name"].text, "image");
    EXPECT_EQ(stages[1]["name"].text, "fx3");
    EXPECT_EQ(stages[2]["name"].text, "display");
    for (const testsupport::JsonValue& stage : stages) {
        EXPECT_EQ(stage["result"].text, "ok");
        EXPECT_GE(stage["duration_ms"].number, 0.0);
    }
    // Zero is allowed for the first two stages, but the display stage must take measurable time.
    EXPECT_GT(stages[2]["duration_ms"].number, 0.0);
}

TEST(TtyFrontEnd, LogThatCannotBeWrittenChangesNoOutcome)
{
    const CScratchDir dir("vqd-tty-log");
    // The log path lies in a directory that does not exist, so the log cannot be opened.
    const std::string log = (dir.Path() / "missing" / "runs.jsonl").string();
    const CRun update = RunUpdater({"--simulate", "--yes", "--log", log});
    // The failed log write is reported on standard error only; the update's status and result text
    // stay as without --log.
    EXPECT_EQ(update.nExit, 0);
    EXPECT_TRUE(Has(update.strOut, "Result: Update succeeded.\n"));
    EXPECT_TRUE(Has(update.strErr, "cannot write the log to '" + log + "'")) << update.strErr;
    // --log without a path is an argument error.
    const CRun missing = RunUpdater({"--simulate", "--log"});
    EXPECT_EQ(missing.nExit, 2);
}

TEST(TtyFrontEnd, ForceUpdatesADisplayThatIsNotOlder)
{
    // Both a display at the package version and a newer one are updated when --force is given.
    for (const char* version : {"01.04.00", "01.05.00"}) {
        const CRun forced =
            RunUpdater({"--simulate", "--yes", "--force", "--display-version", version});
        EXPECT_EQ(forced.nExit, 0) << version << "\n" << forced.strOut;
        EXPECT_TRUE(Has(forced.strOut, "Update:    enabled\n")) << version;
        EXPECT_TRUE(Has(forced.strOut, "Result: Update succeeded.\n")) << version;
        EXPECT_FALSE(Has(forced.strOut, "The device firmware is up to date.")) << version;
    }
    // --check does not accept --force.
    EXPECT_EQ(RunUpdater({"--check", "--force"}).nExit, 2);
}

TEST(TtyFrontEnd, TerminalRedrawsTheProgressLineInPlace)
{
    const CRun run = RunUpdater({"--simulate", "--yes"}, /*bTerminal=*/true);
    EXPECT_EQ(run.nExit, 0);
    // On a terminal the bar is redrawn by a carriage return and starts in reverse video.
    EXPECT_TRUE(Has(run.strOut, "\r[\x1b[7m")) << run.strOut;
    EXPECT_TRUE(Has(run.strOut, "Writing Firmware data[100%]"));
    // The box after the bar starts on a line of its own.
    EXPECT_TRUE(Has(run.strOut, "\x1b[K\n-- vqd-display-fw-updater: Information --\nUpdate "
                                "succeeded.\n"));
}

TEST(TtyFrontEnd, ARenamedProgramCaptionsEveryBoxWithItsNewName)
{
    const CRun run =
        RunUpdater({"--simulate", "--yes", "--fault", "serial=refuse", "--speed", "high"}, false,
                   "/tmp/tools/display-updater.bin");
    EXPECT_EQ(run.nExit, 4);
    // The device object's boxes and the dialog's alike.
    EXPECT_TRUE(Has(run.strOut, "-- display-updater: Error --\nFail to get a version number"));
    EXPECT_TRUE(Has(run.strOut, "-- display-updater: Information --\nPress the OK button"));
    EXPECT_TRUE(Has(run.strOut, "-- display-updater: Error --\nVQ Display is not recognized"));
    EXPECT_FALSE(Has(run.strOut, "-- vqd-display-fw-updater"));
}

// This machine has no VQ Display attached: the real interfaces find no monitor of it.
TEST(TtyFrontEnd, WithoutSimulationTheMachinesOwnDisplayIsLookedFor)
{
    // Without --simulate the real interfaces are searched; the test expects this machine to have
    // no display, so the run ends with status 3 before any confirmation.
    const CRun run = RunUpdater({"--yes"});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Has(run.strOut, "VQ Display is not found. Please connect both HDMI & USB "
                                "cables. And make sure VQ Display is powered on."));
    EXPECT_FALSE(Has(run.strOut, kConfirm));
}

TEST(TtyFrontEnd, ArgumentsHelpAndVersion)
{
    const CRun bad = RunUpdater({"--simulate", "--unplug-at", "200"});
    EXPECT_EQ(bad.nExit, 2);
    // A bad value stops the run before any output: only the error and a pointer to --help go to
    // standard error.
    EXPECT_TRUE(bad.strOut.empty());
    EXPECT_EQ(bad.strErr, "vqd-display-fw-updater: --unplug-at takes a percentage from 0 to 100\n"
                          "Try 'vqd-display-fw-updater --help' for more information.\n");

    const CRun help = RunUpdater({"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_TRUE(Has(help.strOut, "Usage: vqd-display-fw-updater "));
    EXPECT_TRUE(Has(help.strOut, "Exit status:\n"));
    EXPECT_TRUE(Has(help.strOut, "--unplug-at PERCENT"));

    const CRun version = RunUpdater({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, "VQ Display updater, Version 1.04.00\n");
}

// A file of a fresh directory that goes with the test.
class CTempDir {
public:
    // The name joins the run's random seed and the current test's name, so separate tests get
    // separate directories.
    CTempDir()
        : m_dir(std::filesystem::temp_directory_path() /
                ("vqd-tty-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(m_dir);
    }
    // Removes the directory and everything written into it.
    ~CTempDir() { std::filesystem::remove_all(m_dir); }
    std::string File(const char* pszName) const { return (m_dir / pszName).string(); }

private:
    std::filesystem::path m_dir;
};

// The writes of the simulator's own update of the simulated display, through the link in mode.
std::vector<std::string> ReferenceWrites(ELinkMode mode)
{
    // Runs the reference update directly on the device object in the same process, with the link
    // in the requested mode; only the write lines of its trace are returned, and an empty list
    // means creating or updating the device failed.
    SimUpdateHarness reference;
    reference.context.link.SetMode(mode);
    std::unique_ptr<CTargetCamera> device = reference.Create();
    EXPECT_NE(device, nullptr);
    if (!device || !reference.RunUpdate(*device))
        return {};
    return Writes(reference.sim.Trace().Lines());
}

TEST(TtyFrontEnd, TraceRecordsTheBridgeCallsInTheSimulatorsFormat)
{
    const CTempDir dir;
    const std::string path = dir.File("update.trace");
    const CRun run = RunUpdater({"--simulate", "--yes", "--trace", path});
    // On a failed run, standard error is shown in the message.
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(run.strErr.empty()) << run.strErr;
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_FALSE(lines.empty());

    // Every line is one D2XX call by its role, as the simulator writes them.
    const std::regex kLine(
        "write ([0-9a-f]{2})+|read [0-9]+ ([0-9a-f]{2})*( status=[0-9]+)?|"
        "(list-devices-count|list-device-serial|open|create-device-info-list|"
        "get-device-info-detail|open-by-location|get-com-port-number|reset|queue-status|"
        "set-usb-parameters|set-chars|set-timeouts|set-latency-timer|set-bit-mode|close)"
        "( .*)?");
    // regex_match needs the whole line to match, so a line such as "write aa" passes, but extra
    // text after a hex payload does not.
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, kLine)) << line;

    // The terminal program runs the Linux backend on the simulated chip; the bytes it sends
    // are those of the simulator's own update, write for write.
    const std::vector<std::string> expected = ReferenceWrites(ELinkMode::kExact);
    // Only write lines are compared, so differences in reads or control calls do not count.
    const std::vector<std::string> actual = Writes(lines);
    // An empty reference, which a failed reference update produces, stops the test here.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(actual == expected)
        << expected.size() << " writes expected, " << actual.size() << " traced";
    // The run always ends by closing the channel, even after a successful update.
    EXPECT_EQ(lines.back(), "close");
}

// --fast-link: the same update through the fast link mode, on the Linux backend as users run
// it; its writes are those of the simulator's own fast update, write for write, and a page is
// one write of its whole stream.
TEST(TtyFrontEnd, FastLinkUpdatesThroughWholeStreams)
{
    const CTempDir dir;
    const std::string path = dir.File("fast.trace");
    const CRun run = RunUpdater({"--simulate", "--yes", "--fast-link", "--trace", path});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(run.strErr.empty()) << run.strErr;
    EXPECT_NE(run.strOut.find("Update succeeded."), std::string::npos) << run.strOut;

    const std::vector<std::string> expected = ReferenceWrites(ELinkMode::kFast);
    const std::vector<std::string> actual = Writes(ReadLines(path));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(actual == expected)
        << expected.size() << " writes expected, " << actual.size() << " traced";
    size_t nLargest = 0;
    for (const std::string& line : actual)
        nLargest = std::max(nLargest, (line.size() - 6) / 2);
    // In fast mode some single write must carry more than 3000 bytes without going past the link's
    // fast command buffer, and the whole update must take fewer than 20000 writes.
    EXPECT_GT(nLargest, 3000u);
    EXPECT_LE(nLargest, CMpsseLink::kFastCmdBufSize);
    EXPECT_LT(actual.size(), 20000u);
}

TEST(TtyFrontEnd, TraceOfAFailedUpdateShowsWhereTheLinkWentWrong)
{
    // A chip that never echoes the bad command: the synchronisation sends it, finds no echo
    // in what comes back, and the writer gives the channel up.
    const CTempDir dir;
    const std::string path = dir.File("failed.trace");
    const CRun run = RunUpdater({"--simulate", "--yes", "--fault", "no-echo", "--trace", path});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(Has(run.strOut, "Update failed."));
    const std::vector<std::string> lines = ReadLines(path);
    // The synchronisation starts with this write; the search for the missing echo begins here.
    const auto itSync = std::find(lines.begin(), lines.end(), "write aa");
    ASSERT_NE(itSync, lines.end());
    for (auto it = itSync; it != lines.end(); ++it)
        EXPECT_FALSE(it->rfind("read ", 0) == 0 && Has(*it, "faaa")) << *it;
    // Even after the failure the channel is closed last.
    EXPECT_EQ(lines.back(), "close");
}

TEST(TtyFrontEnd, UnwritableTracePathIsRefusedBeforeTheRun)
{
    const CTempDir dir;
    // The trace path is checked before anything runs: an unwritable path gives status 2 and
    // nothing on standard output.
    const CRun run = RunUpdater({"--simulate", "--yes", "--trace", dir.File("no/such/dir")});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_TRUE(run.strOut.empty()) << run.strOut;
    EXPECT_TRUE(Has(run.strErr, "cannot write the trace to")) << run.strErr;

    // --trace without a path is an argument error with its own message.
    const CRun missing = RunUpdater({"--trace"});
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_TRUE(Has(missing.strErr, "--trace takes the path")) << missing.strErr;
}

} // namespace
