#include "images/image_decrypt.h"

#include "images/aes_cipher.h"
#include "statuslog/status_log.h"

#include <exception>

namespace {

bool Fail(const char* pszDetail, const std::filesystem::path& statusLogPath)
{
    g_strUpdateResult = "NG";
    g_strErrorDetail = pszDetail;
    WriteStatusLog(statusLogPath);
    return false;
}

} // namespace

bool DecryptImage(const uint8_t* pSrc, int32_t& nLength, uint8_t* pDst,
                  const std::filesystem::path& statusLogPath)
{
    const int32_t nStored = nLength;
    CAesCipher cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(kImageKey), kImageKeyLength);

    // An empty or negative length is not an image at all: there is nothing to decrypt.
    if (nStored <= 0)
        return Fail("File decrypt error", statusLogPath);
    try {
        cipher.DecryptEcb(pSrc, pDst, nStored);
    } catch (const std::exception&) {
        return Fail("File decrypt error", statusLogPath);
    }

    const int32_t nBody = (nStored / kImageBlockSize) * kImageBlockSize;
    // The CRC must lie in what was decrypted. An image that ends at its body (or within two
    // bytes of it), or whose CRC falls into a partial cipher block, carries no checksum that
    // could be trusted; reading on would look at bytes past the image or at whatever the
    // caller's buffer held.
    const int32_t nDecrypted = (nStored / CAesCipher::kBlockSize) * CAesCipher::kBlockSize;
    if (nDecrypted - nBody < 2)
        return Fail("File checksum error", statusLogPath);

    uint8_t crc[2];
    CalcCrc16(pDst, nBody, crc);
    if (pDst[nBody + 1] != crc[1] || pDst[nBody] != crc[0])
        return Fail("File checksum error", statusLogPath);

    nLength = nBody;
    return true;
}

std::string ReleaseImageLayoutFault(uint64_t nStoredLength)
{
    const uint64_t nBlock = kImageBlockSize;
    const uint64_t nBody = nStoredLength / nBlock * nBlock;
    if (nBody == 0)
        return std::to_string(nStoredLength) +
               " bytes hold no whole 64 KiB block; a display image has at least one";
    const uint64_t nTail = nStoredLength - nBody;
    if (nTail != static_cast<uint64_t>(CAesCipher::kBlockSize))
        return std::to_string(nTail) +
               " bytes follow the body; a display image ends with the one 16-byte block that "
               "holds its CRC";
    return {};
}
