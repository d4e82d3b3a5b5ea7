// vqd-sim write-fx3: runs the FX3 flash writer on a fresh simulated FX3, with the embedded FX3
// image (resource 137) or a file, and shows what the dialog would show.
#include "core/progress.h"
#include "images/firmware/embedded_resources.h"
#include "images/fx3_image_flash_ctrl.h"
#include "images/resource_data.h"
#include "sim/sim_display_options.h"
#include "sim/sim_fx3.h"
#include "sim/wire_trace.h"
#include "tools/vqd_sim/command.h"
#include "tools/vqd_sim/sim_tool_support.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The link speed and the FX3's faults, as an update on the simulated display takes them.
using Fx3Options = SimToolOptions;

std::optional<Fx3Options> ParseOptions(const std::vector<std::string>& args)
{
    Fx3Options options;
    const bool bParsed = ParseSimToolOptions(
        "write-fx3", args, kSimFaultsOfFx3Writer, options,
        [&options](const std::string& arg, const std::string& value) {
            if (arg != "--speed")
                return 0;
            if (ParseFx3LinkSpeed(value, options.display.speed))
                return 1;
            std::fprintf(stderr, "vqd-sim write-fx3: --speed takes super, high or full\n");
            return -1;
        });
    if (!bParsed)
        return std::nullopt;
    return options;
}

int WriteFx3(const std::vector<std::string>& args)
{
    const std::optional<Fx3Options> parsed = ParseOptions(args);
    if (!parsed)
        return 2;
    const Fx3Options& options = *parsed;

    std::vector<uint8_t> image;
    if (!options.files.imagePath.empty() && !ReadWholeFile(options.files.imagePath, image)) {
        std::fprintf(stderr, "vqd-sim write-fx3: cannot read image '%s'\n",
                     options.files.imagePath.c_str());
        return 2;
    }

    CWireTrace trace;
    CSimFx3 fx3(&trace, options.display.speed);
    // The transfer fault counts the writer's transfers only: the speed check makes none.
    ApplySimFx3Faults(options.display, fx3);

    ICameraLibrary& camera = fx3;
    const CameraHandle hCamera = camera.Open(0);
    const UsbDeviceHandle hUsb = camera.GetUsbDeviceHandle(hCamera);
    std::printf("link speed class %u\n", GetUsbSpeedClass(fx3, hUsb));

    CPrintedProgress progress;
    CFX3ImageFlashCtrl writer(fx3, hUsb, &progress);
    uint32_t dwResult = 0;
    if (!options.files.imagePath.empty()) {
        const uint64_t nCount = image.size();
        dwResult = writer.Write(image.data(), &nCount);
    } else {
        // The update job's own road: the resource is loaded and handed to the writer.
        CResourceData data(&writer, 0, EmbeddedResources(), kFX3ImageResourceId,
                           kFirmwareResourceType);
        dwResult = data.GetError();
        if (dwResult == 0)
            dwResult = data.Execute();
    }
    camera.Close(hCamera);
    std::printf("result %u\n", dwResult);
    std::printf("control transfers %u, flash written to 0x%06x\n", fx3.TransferCount(),
                fx3.WrittenExtent());

    int nExit = dwResult == 0 ? 0 : 1;
    if (!options.files.tracePath.empty() && !trace.SaveTo(options.files.tracePath)) {
        std::fprintf(stderr, "vqd-sim write-fx3: cannot write trace '%s'\n",
                     options.files.tracePath.c_str());
        nExit = 2;
    }
    if (!options.files.dumpPath.empty() &&
        !WriteWholeFile(options.files.dumpPath, fx3.ReadFlash(0, fx3.WrittenExtent()))) {
        std::fprintf(stderr, "vqd-sim write-fx3: cannot write flash dump '%s'\n",
                     options.files.dumpPath.c_str());
        nExit = 2;
    }
    return nExit;
}

const char* const kHelp =
    "usage: vqd-sim write-fx3 [--image FILE] [--speed super|high|full] [--slow-flash]\n"
    "       [--trace FILE] [--dump-flash FILE] [--fault FAULT]...\n\n"
    "Writes the embedded FX3 image (or FILE, as stored) into the flash of a fresh simulated\n"
    "FX3. Exits 0 only when the writer's result is 0.\n\n"
    "  --speed super|high|full  USB link of the FX3 (default super)\n"
    "  --trace FILE             the control transfers, one per line\n"
    "  --dump-flash FILE        the FX3's flash up to the last byte written\n"
    "  --slow-flash             taken as update takes it; the FX3 writer never meets the\n"
    "                           display's flash\n"
    "  --fault FAULT            inject a fault; repeatable. FAULT is one of those of the\n"
    "                           FX3 that 'vqd-sim update --help' describes:\n"
    "      fx3-transfer=K[:CODE|none]  fx3-stuck=K  fx3-short=K\n"
    "      descriptor  descriptor-bytes=HEX  no-usb-handle\n";

const CSimCommand s_command("write-fx3",
                            "write-fx3 [--image FILE] [--speed super|high|full] [--slow-flash] "
                            "[--trace FILE] [--dump-flash FILE] [--fault FAULT]...",
                            &WriteFx3, kHelp);

} // namespace
