/*
 * Implements the AES block cipher on a state held as four column words, with every table built at
 * compile time from the field arithmetic. SetKey fills m_rk with the expanded schedule and m_dk
 * with its InvMixColumns copy. Both block functions first pass through CheckedBlockCount, then
 * send each 16-byte block through the combined substitution and mix tables kTe or kTd for the
 * middle rounds and through the plain S-boxes for the last round. Byte r of a column word is row r
 * of the state; the tables, shift patterns and key words all depend on that layout.
 */
#include "images/aes_cipher.h"

#include <array>
#include <stdexcept>

namespace {

using ByteTable = std::array<uint8_t, 256>;
using WordTable = std::array<uint32_t, 256>;

constexpr uint8_t XTime(uint8_t a)
{
    // Multiplies by x: shift left and, when the top bit falls out, reduce by the low bits of the
    // modulus, so 0x80 becomes 0x1B and 0x57 becomes 0xAE.
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    // Shift and add over the bits of b, each set bit adding the matching doubling of a; for 0x57
    // times 0x13 that is 0x57 ^ 0xAE ^ 0x07 = 0xFE.
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1)
            product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t Rotl8(uint8_t b, int n)
{
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

// a^n by square and multiply: a handful of products instead of n, which keeps the tables below
// within every compiler's budget for constant evaluation.
constexpr uint8_t GfPow(uint8_t a, unsigned n)
{
    uint8_t result = 1;
    for (; n != 0; n >>= 1) {
        if (n & 1)
            result = GfMul(result, a);
        a = GfMul(a, a);
    }
    return result;
}

// The S-box is derived rather than typed in: the multiplicative inverse (a^254, and 0 for 0)
// followed by the affine map. A mistyped entry in a literal table would only show on some
// inputs.
constexpr ByteTable MakeSBox()
{
    ByteTable box{};
    for (int x = 0; x < 256; ++x) {
        // The nonzero bytes form a group of 255 elements, so a^254 is the inverse; for x = 0 the
        // result turns 0 at the first set bit of n.
        const uint8_t inv = GfPow(static_cast<uint8_t>(x), 254);
        box[x] = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                      Rotl8(inv, 4) ^ 0x63);
    }
    return box;
}

constexpr ByteTable kSBox = MakeSBox();

constexpr ByteTable MakeInvSBox()
{
    ByteTable box{};
    for (int x = 0; x < 256; ++x)
        box[kSBox[x]] = static_cast<uint8_t>(x);
    return box;
}

constexpr ByteTable kInvSBox = MakeInvSBox();

// Compile-time spot checks against known entries, so a slip in the derivation stops the build.
static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);
static_assert(kInvSBox[0x63] == 0x00 && kInvSBox[0x00] == 0x52);

constexpr uint32_t Column(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t{b0} | (uint32_t{b1} << 8) | (uint32_t{b2} << 16) | (uint32_t{b3} << 24);
}

constexpr uint32_t Rotl32(uint32_t w, int n)
{
    // Called only with n of 8, 16 or 24; a zero rotation would shift by 32, which is why the table
    // builders store w itself for row 0.
    return (w << n) | (w >> (32 - n));
}

// Column words keep row 0 in the low byte. A byte in row r of a column contributes the
// matrix column r to the mixed column; the tables for rows 1 to 3 are rotations of row 0's.
constexpr std::array<WordTable, 4> MakeDecryptTables()
{
    std::array<WordTable, 4> tables{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kInvSBox[x];
        // Column 0 of the InvMixColumns matrix is 14, 9, 13, 11 from row 0 down, so an inverse
        // S-box output s in row 0 adds these multiples to the four rows.
        const uint32_t w = Column(GfMul(s, 0x0E), GfMul(s, 0x09), GfMul(s, 0x0D), GfMul(s, 0x0B));
        // Rotating by 8r moves each coefficient down r rows: tables[1][x] holds 11s, 14s, 9s, 13s
        // in rows 0 to 3.
        for (int r = 0; r < 4; ++r)
            tables[r][x] = r == 0 ? w : Rotl32(w, 8 * r);
    }
    return tables;
}

constexpr std::array<WordTable, 4> MakeEncryptTables()
{
    std::array<WordTable, 4> tables{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSBox[x];
        // Column 0 of the MixColumns matrix is 2, 1, 1, 3, so an S-box output s in row 0 adds 2s,
        // s, s, 3s.
        const uint32_t w = Column(GfMul(s, 0x02), s, s, GfMul(s, 0x03));
        for (int r = 0; r < 4; ++r)
            tables[r][x] = r == 0 ? w : Rotl32(w, 8 * r);
    }
    return tables;
}

constexpr std::array<WordTable, 4> kTd = MakeDecryptTables();
constexpr std::array<WordTable, 4> kTe = MakeEncryptTables();

inline uint8_t Byte(uint32_t w, int r)
{
    return static_cast<uint8_t>(w >> (8 * r));
}

inline uint32_t LoadColumn(const uint8_t* p)
{
    // State byte 4c + r is row r of column c, so a block loads as four runs of four consecutive
    // bytes.
    return Column(p[0], p[1], p[2], p[3]);
}

inline void StoreColumn(uint8_t* p, uint32_t w)
{
    p[0] = Byte(w, 0);
    p[1] = Byte(w, 1);
    p[2] = Byte(w, 2);
    p[3] = Byte(w, 3);
}

uint32_t SubWord(uint32_t w)
{
    return Column(kSBox[Byte(w, 0)], kSBox[Byte(w, 1)], kSBox[Byte(w, 2)], kSBox[Byte(w, 3)]);
}

uint32_t InvMixColumn(uint32_t w)
{
    const uint8_t a0 = Byte(w, 0), a1 = Byte(w, 1), a2 = Byte(w, 2), a3 = Byte(w, 3);
    // Plain InvMixColumns on one column; only SetKey calls it, on round keys, outside the block
    // loops.
    return Column(GfMul(a0, 14) ^ GfMul(a1, 11) ^ GfMul(a2, 13) ^ GfMul(a3, 9),
                  GfMul(a0, 9) ^ GfMul(a1, 14) ^ GfMul(a2, 11) ^ GfMul(a3, 13),
                  GfMul(a0, 13) ^ GfMul(a1, 9) ^ GfMul(a2, 14) ^ GfMul(a3, 11),
                  GfMul(a0, 11) ^ GfMul(a1, 13) ^ GfMul(a2, 9) ^ GfMul(a3, 14));
}

} // namespace

bool CAesCipher::SetKey(const uint8_t* pKey, int32_t nKeyLength)
{
    // Cleared first so every early return leaves Rounds() at 0 and the block functions refuse to
    // run.
    m_nRounds = 0;
    if (pKey == nullptr || (nKeyLength != 16 && nKeyLength != 24 && nKeyLength != 32))
        return false;

    // A 16-byte key gives 4 key words, 10 rounds and 44 schedule words; 32 bytes give 8, 14 and
    // 60, which is kMaxWords.
    const int nk = nKeyLength / 4;
    const int nr = nk + 6;
    const int words = 4 * (nr + 1);
    for (int i = 0; i < nk; ++i)
        m_rk[i] = LoadColumn(pKey + 4 * i);
    uint8_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        uint32_t temp = m_rk[i - 1];
        // At each multiple of nk the previous word is rotated, substituted and xored with rcon,
        // which lands in row 0; only 32-byte keys reach the extra SubWord at i % nk == 4.
        if (i % nk == 0) {
            // RotWord moves byte 1 to byte 0: a right rotation with row 0 in the low byte.
            temp = SubWord(Rotl32(temp, 24)) ^ rcon;
            // rcon runs 0x01, 0x02 and so on to 0x80, then 0x1B and 0x36, the tenth value a
            // 16-byte key uses.
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        m_rk[i] = m_rk[i - nk] ^ temp;
    }
    // Round keys 0 and nr are added outside the table rounds and stay plain; the middle ones must
    // match the InvMixColumns folded into kTd.
    for (int i = 0; i < words; ++i)
        m_dk[i] = (i < 4 || i >= 4 * nr) ? m_rk[i] : InvMixColumn(m_rk[i]);
    m_nRounds = nr;
    return true;
}

int32_t CAesCipher::CheckedBlockCount(const void* pSrc, const void* pDst, int32_t nLength) const
{
    // Integer division drops a partial block and turns short or negative lengths into 0: 40 gives
    // 2 blocks and leaves 8 bytes, -5 gives 0.
    const int32_t nBlocks = nLength / kBlockSize;
    // Returning before the key and pointer checks lets a call with no whole block succeed even
    // without a key.
    if (nBlocks <= 0)
        return 0;
    if (m_nRounds == 0)
        throw std::logic_error("AES cipher used without a key");
    if (pSrc == nullptr || pDst == nullptr)
        throw std::invalid_argument("AES cipher given a null buffer");
    return nBlocks;
}

void CAesCipher::DecryptEcb(const uint8_t* pSrc, uint8_t* pDst, int32_t nLength) const
{
    const int32_t nBlocks = CheckedBlockCount(pSrc, pDst, nLength);
    const int nr = m_nRounds;
    // Each block is read fully into s0 to s3 before any store, so pDst may equal pSrc.
    for (int32_t k = 0; k < nBlocks; ++k, pSrc += kBlockSize, pDst += kBlockSize) {
        const uint32_t* rk = m_rk + 4 * nr;
        // Decryption walks the schedule backwards, starting with round key nr.
        uint32_t s0 = LoadColumn(pSrc) ^ rk[0];
        uint32_t s1 = LoadColumn(pSrc + 4) ^ rk[1];
        uint32_t s2 = LoadColumn(pSrc + 8) ^ rk[2];
        uint32_t s3 = LoadColumn(pSrc + 12) ^ rk[3];
        // Rounds nr-1 .. 1: InvShiftRows takes row r of column c from column c - r; then
        // InvSubBytes and InvMixColumns through the tables, and the transformed round key.
        for (int round = nr - 1; round >= 1; --round) {
            const uint32_t* dk = m_dk + 4 * round;
            // Column 0 takes row 1 from column 3, row 2 from column 2 and row 3 from column 1, the
            // c - r pattern modulo 4.
            const uint32_t t0 = kTd[0][Byte(s0, 0)] ^ kTd[1][Byte(s3, 1)] ^ kTd[2][Byte(s2, 2)] ^
                                kTd[3][Byte(s1, 3)] ^ dk[0];
            const uint32_t t1 = kTd[0][Byte(s1, 0)] ^ kTd[1][Byte(s0, 1)] ^ kTd[2][Byte(s3, 2)] ^
                                kTd[3][Byte(s2, 3)] ^ dk[1];
            const uint32_t t2 = kTd[0][Byte(s2, 0)] ^ kTd[1][Byte(s1, 1)] ^ kTd[2][Byte(s0, 2)] ^
                                kTd[3][Byte(s3, 3)] ^ dk[2];
            const uint32_t t3 = kTd[0][Byte(s3, 0)] ^ kTd[1][Byte(s2, 1)] ^ kTd[2][Byte(s1, 2)] ^
                                kTd[3][Byte(s0, 3)] ^ dk[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        // The final round has no InvMixColumns: inverse S-box lookups with the same shift pattern,
        // then the untransformed round key 0.
        const uint32_t* rk0 = m_rk;
        StoreColumn(pDst, Column(kInvSBox[Byte(s0, 0)], kInvSBox[Byte(s3, 1)],
                                 kInvSBox[Byte(s2, 2)], kInvSBox[Byte(s1, 3)]) ^
                              rk0[0]);
        StoreColumn(pDst + 4, Column(kInvSBox[Byte(s1, 0)], kInvSBox[Byte(s0, 1)],
                                     kInvSBox[Byte(s3, 2)], kInvSBox[Byte(s2, 3)]) ^
                                  rk0[1]);
        StoreColumn(pDst + 8, Column(kInvSBox[Byte(s2, 0)], kInvSBox[Byte(s1, 1)],
                                     kInvSBox[Byte(s0, 2)], kInvSBox[Byte(s3, 3)]) ^
                                  rk0[2]);
        StoreColumn(pDst + 12, Column(kInvSBox[Byte(s3, 0)], kInvSBox[Byte(s2, 1)],
                                      kInvSBox[Byte(s1, 2)], kInvSBox[Byte(s0, 3)]) ^
                                   rk0[3]);
    }
}

void CAesCipher::EncryptEcb(const uint8_t* pSrc, uint8_t* pDst, int32_t nLength) const
{
    const int32_t nBlocks = CheckedBlockCount(pSrc, pDst, nLength);
    const int nr = m_nRounds;
    for (int32_t k = 0; k < nBlocks; ++k, pSrc += kBlockSize, pDst += kBlockSize) {
        uint32_t s0 = LoadColumn(pSrc) ^ m_rk[0];
        uint32_t s1 = LoadColumn(pSrc + 4) ^ m_rk[1];
        uint32_t s2 = LoadColumn(pSrc + 8) ^ m_rk[2];
        uint32_t s3 = LoadColumn(pSrc + 12) ^ m_rk[3];
        // ShiftRows takes row r of column c from column c + r.
        for (int round = 1; round < nr; ++round) {
            const uint32_t* rk = m_rk + 4 * round;
            // For column c, row r comes from column c + r modulo 4, so column 3 takes row 1 from
            // column 0.
            const uint32_t t0 = kTe[0][Byte(s0, 0)] ^ kTe[1][Byte(s1, 1)] ^ kTe[2][Byte(s2, 2)] ^
                                kTe[3][Byte(s3, 3)] ^ rk[0];
            const uint32_t t1 = kTe[0][Byte(s1, 0)] ^ kTe[1][Byte(s2, 1)] ^ kTe[2][Byte(s3, 2)] ^
                                kTe[3][Byte(s0, 3)] ^ rk[1];
            const uint32_t t2 = kTe[0][Byte(s2, 0)] ^ kTe[1][Byte(s3, 1)] ^ kTe[2][Byte(s0, 2)] ^
                                kTe[3][Byte(s1, 3)] ^ rk[2];
            const uint32_t t3 = kTe[0][Byte(s3, 0)] ^ kTe[1][Byte(s0, 1)] ^ kTe[2][Byte(s1, 2)] ^
                                kTe[3][Byte(s2, 3)] ^ rk[3];
            s0 = t0;
            s1 = t1;
            s2 = t2;
            s3 = t3;
        }
        // Last round: S-box and ShiftRows without MixColumns, then round key nr.
        const uint32_t* rk = m_rk + 4 * nr;
        StoreColumn(pDst, Column(kSBox[Byte(s0, 0)], kSBox[Byte(s1, 1)], kSBox[Byte(s2, 2)],
                                 kSBox[Byte(s3, 3)]) ^
                              rk[0]);
        StoreColumn(pDst + 4, Column(kSBox[Byte(s1, 0)], kSBox[Byte(s2, 1)], kSBox[Byte(s3, 2)],
                                     kSBox[Byte(s0, 3)]) ^
                                  rk[1]);
        StoreColumn(pDst + 8, Column(kSBox[Byte(s2, 0)], kSBox[Byte(s3, 1)], kSBox[Byte(s0, 2)],
                                     kSBox[Byte(s1, 3)]) ^
                                  rk[2]);
        StoreColumn(pDst + 12, Column(kSBox[Byte(s3, 0)], kSBox[Byte(s0, 1)], kSBox[Byte(s1, 2)],
                                      kSBox[Byte(s2, 3)]) ^
                                   rk[3]);
    }
}
