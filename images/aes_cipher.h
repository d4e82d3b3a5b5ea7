#pragma once

#include <cstdint>

// AES (FIPS-197) in electronic codebook mode: each 16-byte block by itself, no chaining, no
// padding. The display image uses a 32-byte key; 16- and 24-byte keys work the same way.
//
// The key schedule lives in the object, so each decryption owns its state and two of them
// can never disturb each other.
class CAesCipher {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kMaxRounds = 14;

    // Expands the key (16, 24 or 32 bytes). Any other length, or a null key, leaves the
    // cipher without a key and returns false.
    bool SetKey(const uint8_t* pKey, int32_t nKeyLength);

    // Decrypts nLength / 16 whole blocks from pSrc to pDst (block k at offset 16k). The last
    // nLength % 16 bytes of pDst are left as they were; a length of 15 or less does nothing.
    // Throws std::logic_error without a key and std::invalid_argument for a null buffer when
    // there is a block to process.
    void DecryptEcb(const uint8_t* pSrc, uint8_t* pDst, int32_t nLength) const;

    // The forward cipher, for whoever prepares an image; the updater itself only decrypts.
    // Same block rule and errors as DecryptEcb.
    void EncryptEcb(const uint8_t* pSrc, uint8_t* pDst, int32_t nLength) const;

    int Rounds() const { return m_nRounds; }

private:
    int32_t CheckedBlockCount(const void* pSrc, const void* pDst, int32_t nLength) const;

    static constexpr int kMaxWords = 4 * (kMaxRounds + 1);

    int m_nRounds = 0;
    // Round-key words, one column each, row 0 in the low byte.
    uint32_t m_rk[kMaxWords] = {};
    // The same words passed through InvMixColumns for the middle rounds: adding them after
    // the combined InvSubBytes/InvMixColumns tables gives exactly the textbook round
    // (InvMixColumns is linear), at table speed.
    uint32_t m_dk[kMaxWords] = {};
};
