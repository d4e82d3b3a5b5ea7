// vqd-sim write-display: runs the display firmware writer on a fresh simulated display, with
// the embedded display image (resource 350) or a stored image file, and shows what the
// dialog would show, the result and the modelled wall time of the run on a real link.
#include "core/parse_number.h"
#include "core/progress.h"
#include "dispfw/disp_fw_image_ctrl.h"
#include "dispfw/mpsse_link.h"
#include "platform/resource_source.h"
#include "platform/tracing_d2xx.h"
#include "sim/bridge_faults.h"
#include "sim/i2c_transcript.h"
#include "sim/sim_display_bridge.h"
#include "sim/sim_display_options.h"
#include "sim/virtual_clock.h"
#include "sim/wire_trace.h"
#include "statuslog/status_log.h"
#include "tools/vqd_sim/command.h"
#include "tools/vqd_sim/sim_tool_support.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Of the simulated display only its bridge takes part.
struct DisplayOptions : SimToolOptions {
    ELinkMode linkMode = ELinkMode::kExact;
    std::string busTracePath; // where the I2C transcript goes
};

std::optional<DisplayOptions> ParseOptions(const std::vector<std::string>& args)
{
    DisplayOptions options;
    const bool bParsed = ParseSimToolOptions(
        "write-display", args, kSimFaultsOfDisplayWriter, options,
        [&options](const std::string& arg, const std::string& value) {
            if (arg == "--fast-link") {
                options.linkMode = ELinkMode::kFast;
                return 2;
            }
            if (arg == "--bus-trace") {
                if (value.empty()) {
                    std::fprintf(stderr, "vqd-sim write-display: --bus-trace needs a file\n");
                    return -1;
                }
                options.busTracePath = value;
                return 1;
            }
            if (arg != "--rtt-us")
                return 0;
            uint32_t n = 0;
            if (!ParseNumber(value, n, ENumberSyntax::kDecimal, 1000000u)) {
                std::fprintf(stderr, "vqd-sim write-display: --rtt-us needs 0 to 1000000\n");
                return -1;
            }
            options.display.bridge.timing.nRoundTripUs = n;
            return 1;
        });
    if (!bParsed)
        return std::nullopt;
    return options;
}

bool LoadImage(const DisplayOptions& options, std::vector<uint8_t>& image)
{
    if (!options.files.imagePath.empty()) {
        if (ReadWholeFile(options.files.imagePath, image))
            return true;
        std::fprintf(stderr, "vqd-sim write-display: cannot read image '%s'\n",
                     options.files.imagePath.c_str());
        return false;
    }
    if (LoadEmbeddedImage(kDispFwImageResourceId, image))
        return true;
    std::fprintf(stderr, "vqd-sim write-display: no embedded display image\n");
    return false;
}

int WriteDisplay(const std::vector<std::string>& args)
{
    const std::optional<DisplayOptions> options = ParseOptions(args);
    if (!options)
        return 2;
    std::vector<uint8_t> image;
    if (!LoadImage(*options, image))
        return 2;

    CVirtualClock clock;
    CWireTrace trace;
    CSimDisplayBridge bridge(clock, options->display.bridge);
    CTracingD2xx traced(bridge, trace);
    CI2cTranscript busTrace;
    if (!options->busTracePath.empty())
        bridge.Mpsse().SetLineObserver(&busTrace);
    // The device object opens the display's first channel before the writer runs.
    D2xxHandle hFtdi = nullptr;
    traced.Open(0, &hFtdi);
    CMpsseLink link(traced, clock);
    link.SetMode(options->linkMode);
    CPrintedProgress progress;
    CDispFwImageCtrl writer(link, hFtdi, &progress, 0, 1, kStatusLogFileName);
    const uint64_t nSize = image.size();
    const uint32_t dwResult = writer.Write(image.data(), &nSize);

    std::printf("result %u\n", dwResult);
    std::printf("modelled wall time %.3f s\n", static_cast<double>(clock.Now().count()) / 1e6);
    std::printf("USB writes %llu, largest %u bytes\n",
                static_cast<unsigned long long>(bridge.Channel(0).UsbWrites()),
                bridge.Channel(0).LargestWrite());

    int nExit = dwResult == 0 ? 0 : 1;
    if (!options->files.tracePath.empty() && !trace.SaveTo(options->files.tracePath)) {
        std::fprintf(stderr, "vqd-sim write-display: cannot write '%s'\n",
                     options->files.tracePath.c_str());
        nExit = 2;
    }
    if (!options->busTracePath.empty() && !busTrace.SaveTo(options->busTracePath)) {
        std::fprintf(stderr, "vqd-sim write-display: cannot write '%s'\n",
                     options->busTracePath.c_str());
        nExit = 2;
    }
    if (!options->files.dumpPath.empty()) {
        const size_t nDump = std::min<size_t>(image.size(), CNorFlash::kSize);
        if (!WriteWholeFile(options->files.dumpPath, bridge.Flash().Data(), nDump)) {
            std::fprintf(stderr, "vqd-sim write-display: cannot write '%s'\n",
                         options->files.dumpPath.c_str());
            nExit = 2;
        }
    }
    return nExit;
}

// kBridgeFaultSyntax points at a literal, so it is there before this runs.
const std::string kUsage = [] {
    std::string usage = "write-display [--image FILE] [--trace FILE] [--bus-trace FILE] "
                        "[--dump-flash FILE] [--rtt-us N] [--fast-link] [--slow-flash] "
                        "[--instant-flash] [--fault FAULT]...\n      faults:\n" +
                        BridgeFaultSyntax("        ");
    usage.pop_back();
    return usage;
}();

const std::string kHelp =
    std::string("usage: vqd-sim write-display [--image FILE] [--trace FILE] "
                "[--bus-trace FILE] [--dump-flash FILE] [--rtt-us N] [--fast-link]\n"
                "       [--slow-flash] [--instant-flash] [--fault FAULT]...\n\n"
                "Writes the embedded display image (or FILE, stored encrypted) into a fresh\n"
                "simulated display. Exits 0 only when the writer's result is 0.\n\n"
                "  --trace FILE       the D2XX calls, one per line\n"
                "  --bus-trace FILE   the I2C bus, decoded from the SCL and SDA wires: one\n"
                "                     transaction per line (S 94+ 60+ B9+ P)\n"
                "  --dump-flash FILE  as many flash bytes from address 0 as the image has\n"
                "  --rtt-us N         cost of one USB round trip (default 125)\n"
                "  --fast-link        group the bus transactions into few USB transfers\n"
                "  --slow-flash       the flash takes its datasheet's longest times\n"
                "  --instant-flash    every erase, page program, checksum and status write\n"
                "                     takes no time\n"
                "  --fault FAULT      inject a fault; repeatable. FAULT is one of:\n") +
    BridgeFaultSyntax("      ");

const CSimCommand kWriteDisplay("write-display", kUsage.c_str(), &WriteDisplay, kHelp.c_str());

} // namespace
