#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Flash addresses are 24 bits wide, so no image the display can hold is larger.
inline constexpr uint64_t kMaxImageFileSize = 16u * 1024 * 1024;

// Reads a whole regular file of 1 to kMaxImageFileSize bytes. On failure returns false with
// a one-line reason in strError.
bool ReadImageFile(const std::string& strPath, std::vector<uint8_t>& bytes, std::string& strError);

// Writes the bytes to a temporary file beside strPath and renames it over strPath only when
// everything was written, so a failed run leaves neither a partial file nor a clobbered one.
bool WriteFileReplacing(const std::string& strPath, const uint8_t* pData, size_t nSize,
                        std::string& strError);
