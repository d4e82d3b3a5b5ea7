/*
 * Tests the AES block cipher against known answers and against a reference implementation. The
 * FIPS-197 examples are checked in both directions for each key size. Random keys and inputs are
 * run through the cipher and through a reference AES-256-ECB, and any bytes past the last whole
 * block must be left as they were. Bad keys must be refused, misuse must be reported by
 * exceptions, and the image key's text is pinned.
 */
#include "images/aes_cipher.h"
#include "images/image_decrypt.h"
#include "tests/support/reference_aes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the text two hex digits at a time, so an odd last digit is dropped: "abc" gives the single
// byte 0xAB.
Bytes Hex(const char* pszHex)
{
    Bytes bytes;
    for (const char* p = pszHex; p[0] != 0 && p[1] != 0; p += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

struct FipsCase {
    const char* pszName;
    const char* pszKey;
    const char* pszPlain;
    const char* pszCipher;
};

// The worked examples of FIPS-197: appendix B and the three key sizes of appendix C.
const FipsCase kFipsCases[] = {
    {"B AES-128", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesCipherTest, DecryptsAndEncryptsTheFipsExamples)
{
    for (const FipsCase& c : kFipsCases) {
        const Bytes key = Hex(c.pszKey);
        CAesCipher cipher;
        ASSERT_TRUE(cipher.SetKey(key.data(), static_cast<int32_t>(key.size()))) << c.pszName;
        // The round count follows the key length: 16 bytes give 10 rounds, 24 give 12 and 32 give
        // 14.
        EXPECT_EQ(cipher.Rounds(), static_cast<int>(key.size() / 4 + 6)) << c.pszName;

        Bytes out(16);
        // One keyed object decrypts and then encrypts, so a single key schedule must serve both
        // directions.
        cipher.DecryptEcb(Hex(c.pszCipher).data(), out.data(), 16);
        EXPECT_EQ(out, Hex(c.pszPlain)) << c.pszName;
        cipher.EncryptEcb(Hex(c.pszPlain).data(), out.data(), 16);
        EXPECT_EQ(out, Hex(c.pszCipher)) << c.pszName;
    }
}

// The system's AES-256-ECB (OpenSSL's on Linux) over the whole 16-byte blocks of the input.
Bytes OpenSslEcb(bool bEncrypt, const Bytes& key, const Bytes& in)
{
    // Only whole blocks are compared, so a 4101-byte input gives a 4096-byte output.
    Bytes out(in.size() / 16 * 16);
    EXPECT_TRUE(ReferenceAes256Ecb(bEncrypt, key.data(), in.data(), out.size(), out.data()));
    return out;
}

TEST(AesCipherTest, MatchesOpenSslOnRandomDataAndLeavesTheTrailingBytes)
{
    // The fixed seed makes the keys and inputs the same on every run, so a failure can be
    // repeated.
    std::mt19937 random(20240611);
    auto randomBytes = [&](size_t n) {
        Bytes bytes(n);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    };
    // Lengths with and without a partial last block, up to a whole display image.
    for (size_t nLength : {16u, 48u, 1000u, 4101u, 65536u + 16u, 393232u}) {
        const Bytes key = randomBytes(32);
        const Bytes input = randomBytes(nLength);
        const size_t nWhole = nLength / 16 * 16;
        CAesCipher cipher;
        ASSERT_TRUE(cipher.SetKey(key.data(), 32));

        // The output is filled with 0xA5 first, so any write past nWhole shows up in the trailing
        // check. For example, 4101 leaves 5 trailing bytes.
        Bytes out(nLength, 0xA5);
        cipher.DecryptEcb(input.data(), out.data(), static_cast<int32_t>(nLength));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + nWhole), OpenSslEcb(false, key, input))
            << nLength;
        EXPECT_EQ(Bytes(out.begin() + nWhole, out.end()), Bytes(nLength - nWhole, 0xA5))
            << "trailing bytes of " << nLength;

        // Encryption refills with a different pattern, 0x5A, so bytes left over from decryption
        // cannot pass its trailing check.
        out.assign(nLength, 0x5A);
        cipher.EncryptEcb(input.data(), out.data(), static_cast<int32_t>(nLength));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + nWhole), OpenSslEcb(true, key, input))
            << nLength;
        EXPECT_EQ(Bytes(out.begin() + nWhole, out.end()), Bytes(nLength - nWhole, 0x5A))
            << "trailing bytes of " << nLength;
    }
}

TEST(AesCipherTest, RefusesBadKeysAndReportsMisuseAsErrors)
{
    const Bytes key(32, 0x11);
    CAesCipher cipher;
    // A 31-byte key is not an AES size and a null key is refused, so Rounds stays 0.
    EXPECT_FALSE(cipher.SetKey(key.data(), 31));
    EXPECT_FALSE(cipher.SetKey(nullptr, 32));
    EXPECT_EQ(cipher.Rounds(), 0);

    Bytes block(16, 0);
    Bytes out(16, 0xA5);
    // With no key set, a whole block throws. Lengths under 16, negative ones included, do nothing,
    // as the untouched 0xA5 output shows.
    EXPECT_THROW(cipher.DecryptEcb(block.data(), out.data(), 16), std::logic_error);
    // Fewer than 16 bytes is no block: nothing happens, key or not.
    EXPECT_NO_THROW(cipher.DecryptEcb(block.data(), out.data(), 15));
    EXPECT_NO_THROW(cipher.DecryptEcb(block.data(), out.data(), -32));
    EXPECT_EQ(out, Bytes(16, 0xA5));

    ASSERT_TRUE(cipher.SetKey(key.data(), 32));
    // Once a key is set, a null input or output buffer throws std::invalid_argument.
    EXPECT_THROW(cipher.DecryptEcb(nullptr, out.data(), 16), std::invalid_argument);
    EXPECT_THROW(cipher.DecryptEcb(block.data(), nullptr, 16), std::invalid_argument);
}

TEST(AesCipherTest, ImageKeyIsFourLettersAndTwentyEightBs)
{
    EXPECT_EQ(std::string(kImageKey, kImageKeyLength), "HDWK" + std::string(28, 'B'));
}

} // namespace
