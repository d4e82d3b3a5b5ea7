#pragma once

#include "images/fx3_image_flash_ctrl.h"

#include <cstdint>
#include <string>

// The FX3 image is embedded and sent as stored, unchecked, so its size is all there is to
// check before a program carries it. The build holds a given image to the same rules at
// configure time (cmake/check_fx3_image.cmake).

// The size of the FX3 image of the display's firmware releases.
inline constexpr uint64_t kReleaseFx3ImageSize = 151660;

// Why an FX3 image must not be embedded, or empty when it may: an empty one would make an
// updater that reports success while writing nothing, one beyond the FX3's 16 MiB flash an
// updater that always fails.
inline std::string Fx3ImageSizeFault(uint64_t nSize)
{
    if (nSize == 0)
        return "the FX3 image is empty";
    if (nSize > kFx3FlashSize)
        return "the FX3 image has " + std::to_string(nSize) +
               " bytes, more than the FX3's flash of " + std::to_string(kFx3FlashSize) + " holds";
    return {};
}

// True for a size that may be embedded but is not that of a release image: worth a warning.
inline bool IsUnusualFx3ImageSize(uint64_t nSize)
{
    return nSize != kReleaseFx3ImageSize;
}
