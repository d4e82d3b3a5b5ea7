#pragma once

#include <cstdint>

// The image path reports Windows error numbers on every platform, so that a result seen on
// Linux means the same as one seen on Windows.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;    // also a failed decryption
inline constexpr uint32_t kErrorWriteFault = 29;        // a transfer moved fewer bytes out
inline constexpr uint32_t kErrorReadFault = 30;         // a transfer brought fewer bytes in
inline constexpr uint32_t kErrorInvalidParameter = 87;  // also "failed without a code"
inline constexpr uint32_t kErrorOperationAborted = 995; // the run was stopped
inline constexpr uint32_t kErrorNotReady = 4319;        // the MPSSE link did not come up
