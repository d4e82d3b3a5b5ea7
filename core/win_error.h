#pragma once

#include <cstdint>

// The image path reports Windows error numbers on every platform, so that a result seen on
// Linux means the same as one seen on Windows.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;    // also a failed decryption
inline constexpr uint32_t kErrorInvalidParameter = 87;  // also "failed without a code"
inline constexpr uint32_t kErrorNotReady = 4319;        // the MPSSE link did not come up
