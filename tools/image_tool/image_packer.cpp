#include "tools/image_tool/image_packer.h"

#include "images/aes_cipher.h"
#include "images/image_decrypt.h"

#include <algorithm>

uint64_t PackedImageSize(uint64_t nBodySize)
{
    // Even an empty body makes one erased block: an image without a whole block would pass
    // the updater's CRC check and program nothing but its CRC.
    const uint64_t nBody =
        std::max<uint64_t>((nBodySize + kImageBlockSize - 1) / kImageBlockSize, 1) *
        kImageBlockSize;
    const uint64_t nBlock = CAesCipher::kBlockSize;
    return (nBody + 2 + nBlock - 1) / nBlock * nBlock;
}

std::vector<uint8_t> PackImage(const std::vector<uint8_t>& body)
{
    const size_t nImage = static_cast<size_t>(PackedImageSize(body.size()));
    const size_t nBody = nImage - CAesCipher::kBlockSize;
    // Erased flash reads 0xFF, so padding and filler program nothing.
    std::vector<uint8_t> plain(nImage, 0xFF);
    std::copy(body.begin(), body.end(), plain.begin());
    CalcCrc16(plain.data(), static_cast<int32_t>(nBody), &plain[nBody]);

    std::vector<uint8_t> image(nImage);
    CAesCipher cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(kImageKey), kImageKeyLength);
    cipher.EncryptEcb(plain.data(), image.data(), static_cast<int32_t>(nImage));
    return image;
}
