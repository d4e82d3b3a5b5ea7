/*
 * Gives one function, ReferenceAes256Ecb, that ciphers whole 16-byte blocks with a 32-byte key.
 * Windows builds use CNG, the others use OpenSSL's EVP interface. Both paths share the same steps:
 * reject lengths that are not whole blocks or that the library's length type cannot hold, set up
 * ECB with the key, run one pass over the buffer, and check that the output length equals the
 * input. unique_ptr deleters free each library handle on every return.
 */
#include "tests/support/reference_aes.h"

#include <climits>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#if defined(_WIN32)

namespace {

// Deleters that let unique_ptr close the provider and destroy the key handle on every return path.
struct AlgorithmCloser {
    void operator()(void* h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyDestroyer {
    void operator()(void* h) const { BCryptDestroyKey(h); }
};

} // namespace

bool ReferenceAes256Ecb(bool bEncrypt, const uint8_t* pKey, const uint8_t* pIn, size_t nBytes,
                        uint8_t* pOut)
{
    // CNG takes buffer lengths as ULONG, so larger inputs are turned away before any handle is
    // opened.
    if (nBytes % 16 != 0 || nBytes > ULONG_MAX)
        return false;
    BCRYPT_ALG_HANDLE hRawAlgorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&hRawAlgorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)))
        return false;
    std::unique_ptr<void, AlgorithmCloser> algorithm(hRawAlgorithm);
    // BCryptSetProperty takes a non-const PUCHAR, hence the mutable static array. sizeof counts
    // the terminating null, which the property value includes.
    static wchar_t kEcb[] = BCRYPT_CHAIN_MODE_ECB;
    if (!BCRYPT_SUCCESS(BCryptSetProperty(hRawAlgorithm, BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(kEcb), sizeof(kEcb), 0)))
        return false;
    BCRYPT_KEY_HANDLE hRawKey = nullptr;
    // The key is always 32 bytes, so AES-256.
    if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(hRawAlgorithm, &hRawKey, nullptr, 0,
                                                   const_cast<PUCHAR>(pKey), 32, 0)))
        return false;
    std::unique_ptr<void, KeyDestroyer> key(hRawKey);
    // An empty input still opens the provider and makes the key, so a key the library refuses
    // fails even here.
    if (nBytes == 0)
        return true;
    const ULONG nLength = static_cast<ULONG>(nBytes);
    ULONG nDone = 0;
    PUCHAR pInput = const_cast<PUCHAR>(pIn);
    const NTSTATUS status = bEncrypt ? BCryptEncrypt(hRawKey, pInput, nLength, nullptr, nullptr, 0,
                                                     pOut, nLength, &nDone, 0)
                                     : BCryptDecrypt(hRawKey, pInput, nLength, nullptr, nullptr, 0,
                                                     pOut, nLength, &nDone, 0);
    return BCRYPT_SUCCESS(status) && nDone == nLength;
}

#else

namespace {

struct EvpDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

bool ReferenceAes256Ecb(bool bEncrypt, const uint8_t* pKey, const uint8_t* pIn, size_t nBytes,
                        uint8_t* pOut)
{
    // EVP_CipherUpdate takes an int length.
    if (nBytes % 16 != 0 || nBytes > INT_MAX)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, EvpDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, pKey, nullptr,
                                  bEncrypt ? 1 : 0) != 1)
        return false;
    // With padding off, the output is exactly as long as the input, and Final adds nothing.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int nOut = 0;
    int nFinal = 0;
    // Update is skipped for an empty input, which leaves nOut at 0 so that Final writes at pOut.
    if (nBytes > 0 && EVP_CipherUpdate(ctx.get(), pOut, &nOut, pIn, static_cast<int>(nBytes)) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), pOut + nOut, &nFinal) != 1)
        return false;
    return static_cast<size_t>(nOut + nFinal) == nBytes;
}

#endif
