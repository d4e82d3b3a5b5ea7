// vqd-sim check: the check of a display's flash against the package (what --check does in the
// updaters), on a simulated VQ Display whose flash holds the package, is erased, holds a file,
// has a block changed, or holds what an update (with the faults given) left. The I2C transcript
// shows that the check puts no erase, page program or status write on the bus.
#include "app/exit_codes.h"
#include "app/firmware_check.h"
#include "app/monitor_detection.h"
#include "app/run_log.h"
#include "core/parse_number.h"
#include "core/utf8.h"
#include "device/target_camera.h"
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"
#include "sim/i2c_transcript.h"
#include "sim/sim_display.h"
#include "sim/sim_ui_host.h"
#include "statuslog/status_log.h"
#include "tools/vqd_sim/command.h"
#include "tools/vqd_sim/sim_tool_support.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Parsed options of one check run; an option given twice keeps its last value, except
// changedBlocks, which keeps every value.
struct CheckOptions {
    SimDisplayOptions display;
    // "factory" loads nothing, so the flash keeps whatever CSimDisplay started it with.
    std::string flash = "packaged"; // packaged, erased, or a file's path
    std::vector<uint32_t> changedBlocks;
    bool bUpdateFirst = false;
    std::string transcriptPath;
    std::string tracePath;
    std::string logPath;
    ELinkMode linkMode = ELinkMode::kExact;
};

// This string is built during static initialization and must stay defined above kCheckCommand in
// this file, which takes its c_str() and is initialized after it.
const std::string kUsage =
    std::string("check [OPTIONS]\n"
                "      compares the simulated display's flash with the packaged firmware\n"
                "      through the engine's CRC-8 of each 64 KiB block, writing nothing;\n"
                "      exits 0 when every block matches, 1 when one differs or the check\n"
                "      could not be completed, 3 when no display was found\n"
                "  --flash packaged|erased|factory|FILE\n"
                "                               what the display's flash holds at the start\n"
                "                               (default packaged: the decrypted image;\n"
                "                               factory: the older image it was made with)\n"
                "  --change-block N             then changes one byte of 64 KiB block N\n"
                "  --update-first               runs an update (with the faults given) first\n"
                "  --fast-link                  run through the fast link mode\n"
                "  --transcript FILE            write the check's I2C transcript to FILE\n"
                "  --trace FILE                 write the wire trace to FILE\n"
                "  --log FILE                   append the run's JSON line to FILE\n") +
    kSimDisplayOptionsUsage + BridgeFaultSyntax("      ");

std::optional<CheckOptions> ParseOptions(const std::vector<std::string>& args)
{
    CheckOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        // Shared display options are tried first: a negative result is an error, a positive one
        // means the argument was a display option, and zero hands it to the checks below.
        const int nApplied = ApplySimDisplayOption(args, i, options.display, error);
        if (nApplied < 0) {
            std::fprintf(stderr, "vqd-sim check: %s\n", error.c_str());
            return std::nullopt;
        }
        if (nApplied > 0)
            continue;
        const std::string& arg = args[i];
        // An option that needs a value but comes last fails to match and falls through to the
        // unexpected-argument error.
        const bool bHasValue = i + 1 < args.size();
        if (arg == "--flash" && bHasValue) {
            options.flash = args[++i];
        } else if (arg == "--change-block" && bHasValue) {
            unsigned nBlock = 0;
            // 256 blocks of 64 KiB cover the 16 MiB flash; hex is accepted, so "0x10" gives block
            // 16.
            if (!ParseNumber(args[++i], nBlock, ENumberSyntax::kDecimalOrHex, 255u)) {
                std::fprintf(stderr, "vqd-sim check: --change-block takes a block from 0 to 255\n");
                return std::nullopt;
            }
            // A block named twice is flipped twice, which restores its byte.
            options.changedBlocks.push_back(nBlock);
        } else if (arg == "--update-first") {
            options.bUpdateFirst = true;
        } else if (arg == "--fast-link") {
            options.linkMode = ELinkMode::kFast;
        } else if (arg == "--transcript" && bHasValue) {
            options.transcriptPath = args[++i];
        } else if (arg == "--trace" && bHasValue) {
            options.tracePath = args[++i];
        } else if (arg == "--log" && bHasValue) {
            options.logPath = args[++i];
        } else {
            std::fprintf(stderr, "vqd-sim check: unexpected argument '%s'\n", arg.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// Puts the flash's starting content in place; false with a message when it cannot.
bool LoadFlash(CNorFlash& flash, const CheckOptions& options)
{
    std::vector<uint8_t> bytes;
    if (options.flash == "packaged") {
        std::vector<uint8_t> image;
        if (!LoadEmbeddedImage(kDispFwImageResourceId, image))
            return false;
        bytes.resize(image.size());
        int32_t nLength = static_cast<int32_t>(image.size());
        if (!DecryptImage(image.data(), nLength, bytes.data(), std::filesystem::path()))
            return false;
    } else if (options.flash == "erased") {
        bytes.assign(CNorFlash::kSize, 0xFF);
    } else if (options.flash != "factory") {
        // A file larger than the flash is refused; a shorter one is loaded from address 0 and
        // leaves the rest as it was.
        if (!ReadWholeFile(options.flash, bytes) || bytes.size() > CNorFlash::kSize) {
            std::fprintf(stderr, "vqd-sim check: cannot read %s as a flash of at most 16 MiB\n",
                         options.flash.c_str());
            return false;
        }
    }
    // An empty buffer, as with "factory", leaves the flash untouched.
    if (!bytes.empty())
        flash.Preload(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Changes go on top of whatever was loaded. Each flips the low bit of the block's first byte,
    // e.g. block 3 is at 0x30000 with 64 KiB blocks, and an erased 0xFF becomes 0xFE.
    for (const uint32_t nBlock : options.changedBlocks) {
        const uint32_t dwAddress = nBlock * CNorFlash::kBlockSize;
        const uint8_t changed = static_cast<uint8_t>(flash.At(dwAddress) ^ 0x01);
        flash.Preload(dwAddress, &changed, 1);
    }
    return true;
}

void RunUpdateFirst(CDeviceContext& context, CSimUiHost& host)
{
    std::unique_ptr<CTargetCamera> pDevice = CTargetCamera::Create(context);
    CUpdateResultWindow window;
    if (pDevice && pDevice->StartUpdate(0, &window))
        host.RunUntil([&] { return window.result.has_value(); });
    std::printf("update first: %s\n", window.result == true    ? "Update succeeded."
                                      : window.result == false ? "Update failed."
                                                               : "no result.");
}

int Check(const std::vector<std::string>& args)
{
    // The time is taken before parsing so the log record carries the moment the run started.
    const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    const std::optional<CheckOptions> options = ParseOptions(args);
    if (!options)
        return 2;
    CSimDisplay sim(options->display);
    if (!LoadFlash(sim.Bridge().Flash(), *options))
        return 2;
    // Message boxes are answered without a person: Yes on a Yes/No box, OK on any other, so no run
    // blocks.
    CSimUiHost host([](const std::wstring&, uint32_t uStyle) {
        return (uStyle & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
    });
    host.SetObserver([](const CSimUiHost::Box& box) {
        std::printf("[message box] %s\n", ToUtf8(box.text).c_str());
    });
    CDeviceContext context(sim.Platform(host, EmbeddedResources()), kStatusLogFileName);
    // The link mode is set before the optional update, so the update and the check both run in it.
    context.link.SetMode(options->linkMode);
    if (options->bUpdateFirst)
        RunUpdateFirst(context, host);

    // The observer is attached only around RunFirmwareCheck, so the bus traffic of an update-first
    // run stays out of the transcript.
    CI2cTranscript transcript;
    sim.Bridge().Mpsse().SetLineObserver(&transcript);
    const CFirmwareCheckResult result =
        RunFirmwareCheck(&context, [&sim] { return FindMonitor(sim.Monitors()); });
    // The transcript is destroyed before sim, so the observer is cleared here to leave no pointer
    // to it.
    sim.Bridge().Mpsse().SetLineObserver(nullptr);
    host.Stop();
    std::printf("%s\n", ToUtf8(result.text).c_str());

    // A transcript or trace that cannot be written exits 2 before the log is written, whatever the
    // check found.
    if (!options->transcriptPath.empty() && !transcript.SaveTo(options->transcriptPath)) {
        std::fprintf(stderr, "vqd-sim check: cannot write %s\n", options->transcriptPath.c_str());
        return 2;
    }
    if (!options->tracePath.empty() && !sim.Trace().SaveTo(options->tracePath)) {
        std::fprintf(stderr, "vqd-sim check: cannot write %s\n", options->tracePath.c_str());
        return 2;
    }
    // CheckExitCode turns the outcome into the exit code; the usage text lists 0, 1 and 3.
    const int nExit = CheckExitCode(result.outcome);
    if (!options->logPath.empty()) {
        CRunLogRecord record = RunLogRecordOfCheck(context.journal, result, nExit);
        record.time = started;
        record.strProgram = "vqd-sim";
        // The tool asks the system for nothing: the display it ran against is a simulated one.
        record.strHost = "simulated";
        // A log that cannot be appended only prints a warning; the exit code stays the check's.
        if (!AppendLogLine(options->logPath, RunLogLine(record)))
            std::fprintf(stderr, "vqd-sim check: cannot write the log to %s\n",
                         options->logPath.c_str());
    }
    return nExit;
}

// The pointer stays valid because kUsage is a namespace-scope string defined above in this file
// and never changed.
const CSimCommand kCheckCommand("check", kUsage.c_str(), &Check);

} // namespace
