#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The key of the display image: its 32 character codes are the AES-256 key bytes.
inline constexpr char kImageKey[] = "HDWKBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
inline constexpr int32_t kImageKeyLength = 32;
static_assert(sizeof(kImageKey) == kImageKeyLength + 1);

// The plaintext body is a whole number of these; the CRC-16 follows it.
inline constexpr int32_t kImageBlockSize = 65536;

// CRC-16/MODBUS over count bytes; out[0] low byte, out[1] high byte. A count of 0 or less
// processes nothing and yields 0xFFFF.
void CalcCrc16(const uint8_t* pData, int32_t nCount, uint8_t out[2]);

// Decrypts a stored display image (AES-256-ECB under the image key) into pDst (at least
// nLength bytes, distinct from pSrc) and checks the CRC-16 that follows the body. On success
// nLength becomes the body length (whole 64 KiB blocks). On failure writes the status log's
// record to statusLogPath (the updater hands down kStatusLogFileName), leaves nLength unchanged
// and returns false.
bool DecryptImage(const uint8_t* pSrc, int32_t& nLength, uint8_t* pDst,
                  const std::filesystem::path& statusLogPath);

// Why a stored display image is not fit to be released, or empty when it is: it must hold at
// least one whole 64 KiB block, and behind its body nothing but the one 16-byte cipher block
// that carries the CRC. DecryptImage looks at the CRC alone, so it passes an image shorter than
// a block whose plaintext starts with FF FF (the CRC of an empty body), and one with bytes
// appended behind its filler, which the display writer would then program. The tools that make
// and check release images hold them to this layout.
std::string ReleaseImageLayoutFault(uint64_t nStoredLength);
