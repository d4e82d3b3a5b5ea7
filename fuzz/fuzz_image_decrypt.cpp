// Decryption of a stored display image and the CRC check of its plaintext, on any bytes. The
// failure record goes nowhere: the target hands down an empty status-log path, so no input
// writes a file.

#include "fuzz/fuzz_check.h"
#include "images/aes_cipher.h"
#include "images/image_decrypt.h"
#include "statuslog/status_log.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace {

// What the caller's buffer holds before: bytes past the last whole cipher block keep it.
constexpr uint8_t kUntouched = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > INT32_MAX)
        return 0;
    // Exactly the input on the heap, and an output of the same size: a read or write past
    // either is caught by AddressSanitizer.
    const std::unique_ptr<uint8_t[]> image(new uint8_t[nSize == 0 ? 1 : nSize]);
    std::copy_n(pData, nSize, image.get());
    std::vector<uint8_t> plain(nSize, kUntouched);

    g_strUpdateResult.clear();
    g_strErrorDetail.clear();
    const int32_t nStored = static_cast<int32_t>(nSize);
    int32_t nLength = nStored;
    const bool bOk = DecryptImage(image.get(), nLength, plain.data(), std::filesystem::path());

    const int32_t nDecrypted = nStored / CAesCipher::kBlockSize * CAesCipher::kBlockSize;
    FUZZ_CHECK(std::all_of(plain.begin() + nDecrypted, plain.end(),
                           [](uint8_t b) { return b == kUntouched; }));
    if (!bOk) {
        // A failure leaves the length as it was and says why in the record.
        FUZZ_CHECK(nLength == nStored);
        FUZZ_CHECK(g_strUpdateResult == "NG");
        FUZZ_CHECK(g_strErrorDetail == "File decrypt error" ||
                   g_strErrorDetail == "File checksum error");
        return 0;
    }
    // A success is a body of whole 64 KiB blocks whose CRC follows it inside what was
    // decrypted. The body may be empty: an image shorter than a block passes when its
    // plaintext starts with the CRC of nothing (the layout check of the image tools keeps such
    // images out of a release).
    FUZZ_CHECK(nLength >= 0 && nLength % kImageBlockSize == 0);
    FUZZ_CHECK(nLength + 2 <= nDecrypted);
    uint8_t crc[2];
    CalcCrc16(plain.data(), nLength, crc);
    FUZZ_CHECK(plain[nLength] == crc[0] && plain[nLength + 1] == crc[1]);
    FUZZ_CHECK(g_strUpdateResult.empty() && g_strErrorDetail.empty());

    // And the plaintext is the image's: encrypting it again gives the stored bytes back.
    CAesCipher cipher;
    FUZZ_CHECK(cipher.SetKey(reinterpret_cast<const uint8_t*>(kImageKey), kImageKeyLength));
    std::vector<uint8_t> again(static_cast<size_t>(nDecrypted));
    cipher.EncryptEcb(plain.data(), again.data(), nDecrypted);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), image.get()));
    return 0;
}
