#pragma once

// --check: finds the display as an update does, reads its versions, and compares its
// configuration flash with the package's display image block by block through the flash
// engine's checksums, writing nothing. Every front-end runs it the same way and shows its text.

#include "device/target_camera.h"

#include <cstdint>
#include <functional>
#include <string>

struct CDeviceContext;

enum class ECheckOutcome {
    kNoMonitor,    // no display is attached as a monitor
    kNoDevice,     // no display's interfaces could be opened
    kHoldsPackage, // every block's checksum equals the package's
    kDiffers,      // every block was compared and at least one differs
    kIncomplete,   // the engine did not give every block's checksum
};

struct CFirmwareCheckResult {
    ECheckOutcome outcome = ECheckOutcome::kNoDevice;
    // The display's versions as the discovery read them, and the package's; zero when no
    // display was found.
    uint32_t nDispFwVersion = 0;
    uint16_t wFX3FwVersion = 0;
    uint32_t nPackageDispFwVersion = 0;
    uint32_t nPackageFX3Version = 0;
    std::wstring strPackageName;
    DispFwCheckReport report;
    // What the check found, one line per \n: the versions, each block, the summary and what a
    // CRC-8 per block can prove.
    std::wstring text;
};

// Runs the check on the caller's thread. findMonitor as the dialog takes it (1 when the
// display is attached as a monitor); pDevice null finds no device.
CFirmwareCheckResult RunFirmwareCheck(CDeviceContext* pDevice,
                                      const std::function<uint32_t()>& findMonitor);

// What a CRC-8 per block proves, as every front-end says it.
extern const wchar_t* const kCheckProofText;
