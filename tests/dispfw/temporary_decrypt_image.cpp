// TEMPORARY, remove at merge: stands in for images/image_decrypt.cpp, which is written on
// another branch, so that this test program links before the two meet. It follows the same
// contract (AES-256-ECB under the image key, CRC-16/MODBUS low byte first after the whole
// 64 KiB blocks of the body) but writes no status log.
#include "images/image_decrypt.h"

#include <openssl/evp.h>

#include <memory>

void CalcCrc16(const uint8_t* pData, int32_t nCount, uint8_t out[2])
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < nCount; ++i) {
        crc ^= pData[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    out[0] = static_cast<uint8_t>(crc);
    out[1] = static_cast<uint8_t>(crc >> 8);
}

bool DecryptImage(const uint8_t* pSrc, int32_t& nLength, uint8_t* pDst)
{
    static const char kKey[] = "HDWKBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
    const int32_t nStored = nLength;
    const int32_t nWhole = nStored / 16 * 16;
    const int32_t nBody = nStored / 65536 * 65536;
    if (nStored <= 0 || nWhole - nBody < 2)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    int nOut = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(kKey), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), pDst, &nOut, pSrc, nWhole) != 1)
        return false;
    uint8_t crc[2];
    CalcCrc16(pDst, nBody, crc);
    if (pDst[nBody] != crc[0] || pDst[nBody + 1] != crc[1])
        return false;
    nLength = nBody;
    return true;
}
