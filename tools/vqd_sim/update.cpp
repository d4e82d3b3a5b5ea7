// vqd-sim update: the whole update below the dialog, on a simulated VQ Display: the factory,
// the device object's discovery (with its message boxes), the USB 3.0 check, and the job on
// its worker thread, FX3 stage then display stage. A minimal host prints every box and answers
// it from the options, and prints each progress caption and the result as the dialog would.
#include "app/run_log.h"
#include "app/update_dialog.h"
#include "core/utf8.h"
#include "device/target_camera.h"
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"
#include "platform/resource_source.h"
#include "sim/sim_display.h"
#include "sim/sim_ui_host.h"
#include "statuslog/status_log.h"
#include "tools/vqd_sim/command.h"
#include "tools/vqd_sim/sim_tool_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Filled by ParseOptions; an empty path means that output is not written.
struct UpdateOptions {
    SimDisplayOptions display;
    int nAnswer = kIdYes; // to the question whether to update a display of unknown version
    std::string tracePath;
    std::string dumpDir;
    std::string logPath;
    // Stays kExact unless --fast-link is given.
    ELinkMode linkMode = ELinkMode::kExact;
};

const std::string kUsage =
    std::string("update [OPTIONS]\n"
                "      runs a whole update on a simulated VQ Display; exits 0 only "
                "when it succeeded\n"
                "  --answer yes|no              answer to the question whether to "
                "update a display\n"
                "                               whose version could not be read "
                "(default yes)\n"
                "  --fast-link                  write the display through the fast link mode\n"
                "  --trace FILE                 write the wire trace to FILE\n"
                "  --dump-flash DIR             write both flashes to "
                "DIR/fx3-flash.bin and DIR/display-flash.bin\n"
                "  --log FILE                   append the run's JSON line to FILE\n") +
    kSimDisplayOptionsUsage + BridgeFaultSyntax("      ");

// The display's options are tried first at each argument: a negative return is a refused value, a
// positive one means they took it. An option that needs a value but comes last falls through to
// the unexpected-argument branch, so a trailing "--trace" is rejected rather than read as an empty
// path.
std::optional<UpdateOptions> ParseOptions(const std::vector<std::string>& args)
{
    UpdateOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        const int nApplied = ApplySimDisplayOption(args, i, options.display, error);
        if (nApplied < 0) {
            std::fprintf(stderr, "vqd-sim update: %s\n", error.c_str());
            return std::nullopt;
        }
        if (nApplied > 0)
            continue;
        const std::string& arg = args[i];
        const bool bHasValue = i + 1 < args.size();
        if (arg == "--answer" && bHasValue) {
            const std::string& value = args[++i];
            if (value != "yes" && value != "no") {
                std::fprintf(stderr, "vqd-sim update: --answer takes yes or no\n");
                return std::nullopt;
            }
            options.nAnswer = value == "yes" ? kIdYes : kIdNo;
        } else if (arg == "--fast-link") {
            options.linkMode = ELinkMode::kFast;
        } else if (arg == "--trace" && bHasValue) {
            options.tracePath = args[++i];
        } else if (arg == "--dump-flash" && bHasValue) {
            options.dumpDir = args[++i];
        } else if (arg == "--log" && bHasValue) {
            options.logPath = args[++i];
        } else {
            std::fprintf(stderr, "vqd-sim update: unexpected argument '%s'\n", arg.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// Masking with kMbIconMask lets the other style bits pass through without changing the name; an
// icon the switch does not know prints as "none".
const char* IconName(uint32_t uStyle)
{
    switch (uStyle & kMbIconMask) {
    case kMbIconError:
        return "error";
    case kMbIconWarning:
        return "warning";
    case kMbIconInformation:
        return "information";
    default:
        return "none";
    }
}

// Receives the worker's two messages as the dialog would, and shows them.
class CPrintingWindow final : public INotifyWindow {
public:
    std::optional<bool> result;

    // For progress, wParam carries the device, and the caption is read back from it through
    // GetProgress; for the result, a non-zero lParam means success. Setting result is what ends
    // the RunUntil wait in Update.
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override
    {
        auto* pDevice = reinterpret_cast<CTargetCameraBase*>(wParam);
        if (uMsg == WM_UPDATE_PROGRESS && pDevice) {
            const ProgressReport report = pDevice->GetProgress();
            std::printf("%s\n",
                        PrintableProgressCaption(report.fProgress, report.pszCaption).c_str());
        } else if (uMsg == WM_UPDATE_RESULT) {
            result = lParam != 0;
            std::printf("%s\n",
                        lParam != 0 ? "Update succeeded." : "Update failed.\nTry updating again.");
        }
        std::fflush(stdout);
        return 0;
    }
};

// The embedded images are loaded only for their sizes; an image that cannot be loaded stays empty,
// and then nothing of that flash is dumped.
bool DumpFlashes(CSimDisplay& sim, const std::string& dir)
{
    // As many bytes of each flash as its image has.
    std::vector<uint8_t> fx3Image, displayImage;
    LoadEmbeddedImage(kFX3ImageResourceId, fx3Image);
    LoadEmbeddedImage(kDispFwImageResourceId, displayImage);
    const std::vector<uint8_t> fx3 = sim.Fx3().ReadFlash(0, static_cast<uint32_t>(fx3Image.size()));
    const uint64_t nDisplay = displayImage.size();
    const uint8_t* pDisplay = sim.Bridge().Flash().Data();
    const std::vector<uint8_t> display(pDisplay,
                                       pDisplay + std::min<uint64_t>(nDisplay, CNorFlash::kSize));
    std::error_code error;
    // A failure to make the folder is left for WriteWholeFile to report when it cannot open its
    // file.
    std::filesystem::create_directories(dir, error);
    return WriteWholeFile(dir + "/fx3-flash.bin", fx3.data(), fx3.size()) &&
           WriteWholeFile(dir + "/display-flash.bin", display.data(), display.size());
}

int Update(const std::vector<std::string>& args)
{
    // Taken before parsing, so the log record's time is when the run began.
    const std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    const std::optional<UpdateOptions> options = ParseOptions(args);
    if (!options)
        return 2;

    CSimDisplay sim(options->display);
    const int nAnswer = options->nAnswer;
    // Yes/no questions get the --answer choice; every other box is answered OK.
    CSimUiHost host([nAnswer](const std::wstring&, uint32_t uStyle) {
        return (uStyle & kMbButtonMask) == kMbYesNo ? nAnswer : kIdOk;
    });
    host.SetObserver([](const CSimUiHost::Box& box) {
        std::printf("[message box, %s icon, style 0x%x] %s -> %s\n", IconName(box.uStyle),
                    box.uStyle, ToUtf8(box.text).c_str(),
                    box.nAnswer == kIdYes  ? "Yes"
                    : box.nAnswer == kIdNo ? "No"
                                           : "OK");
        std::fflush(stdout);
    });

    CPrintingWindow window;
    CDeviceContext context(sim.Platform(host, EmbeddedResources()), kStatusLogFileName);
    context.link.SetMode(options->linkMode);
    int nExit = 1;
    // The outcome becomes kRefused once a device is found and shown, and changes again only if
    // StartUpdate accepts; with no result arriving it stays kUpdating.
    EDialogOutcome outcome = EDialogOutcome::kNoDevices;
    {
        std::unique_ptr<CTargetCamera> pDevice = CTargetCamera::Create(context);
        if (!pDevice) {
            std::printf("No VQ Display was found.\n");
        } else if (host.IsQuitPosted()) {
            std::printf("The device object asked the program to quit.\n");
        } else {
            std::printf("%s: display firmware %06X, FX3 firmware %04X\n",
                        ToUtf8(pDevice->Name()).c_str(), pDevice->DispFwVersion(),
                        pDevice->FX3FwVersion());
            outcome = EDialogOutcome::kRefused;
            if (pDevice->StartUpdate(0, &window)) {
                // RunUntil runs the host until the window holds a result; false means none
                // arrived.
                if (!host.RunUntil([&] { return window.result.has_value(); }))
                    std::printf("No result arrived.\n");
                if (window.result == true)
                    nExit = 0;
                outcome = window.result == true    ? EDialogOutcome::kSucceeded
                          : window.result == false ? EDialogOutcome::kFailed
                                                   : EDialogOutcome::kUpdating;
            }
        }
        host.Stop();
    }
    // The clock's count is divided by 1e6 to print seconds: a count of 2500000 prints 2.500 s.
    std::printf("modelled wall time %.3f s\n",
                static_cast<double>(sim.Clock().Now().count()) / 1e6);

    // The log is appended whether the update succeeded or not, and a failure to write it only
    // prints a complaint without changing the exit code.
    if (!options->logPath.empty()) {
        // The tool's own exit code for the outcome, beside the outcome in the updater's words.
        CRunLogRecord record = RunLogRecordOfUpdate(context.journal, outcome, nExit);
        record.time = started;
        record.strProgram = "vqd-sim";
        record.strHost = "simulated";
        if (!AppendLogLine(options->logPath, RunLogLine(record)))
            std::fprintf(stderr, "vqd-sim update: cannot write the log to %s\n",
                         options->logPath.c_str());
    }
    if (!options->tracePath.empty() && !sim.Trace().SaveTo(options->tracePath)) {
        std::fprintf(stderr, "vqd-sim update: cannot write %s\n", options->tracePath.c_str());
        // Exit code 2 for an output that could not be written replaces the update's own code, even
        // after a success; the flash dump is then not attempted.
        return 2;
    }
    if (!options->dumpDir.empty() && !DumpFlashes(sim, options->dumpDir)) {
        std::fprintf(stderr, "vqd-sim update: cannot write the flashes into %s\n",
                     options->dumpDir.c_str());
        return 2;
    }
    return nExit;
}

// Built at namespace scope, it adds the command to SimCommands before main runs; kUsage is defined
// above it, so its c_str() is ready and stays valid, since kUsage is never changed.
const CSimCommand kUpdateCommand("update", kUsage.c_str(), &Update);

} // namespace
