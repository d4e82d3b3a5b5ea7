/*
 * Checks DecryptImage, which decrypts the whole 16-byte blocks of an image into the caller's
 * buffer. It accepts the image only if the CRC-16/MODBUS of its whole 64 KiB blocks follows them
 * low byte first, or if an image shorter than one block begins 0xFF 0xFF. Test images are built
 * from plaintext with a bit-by-bit reference CRC and a reference AES-256 ECB, independent of the
 * code under test. On success the length is cut to the body; on failure it is left alone and a
 * Status.log record names the error. Each test gets its own temporary directory and log path.
 */
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"
#include "statuslog/status_log.h"
#include "tests/support/reference_aes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The CRC covers only whole 64 KiB blocks, and only they count in the accepted length.
constexpr int32_t kBlock = 65536;
// Expected Status.log contents byte for byte, CRLF line ends included; the two records differ only
// in ERROR_DETAIL.
constexpr const char* kChecksumRecord =
    "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\nERROR_DETAIL = File checksum error\r\n";
constexpr const char* kDecryptRecord =
    "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\nERROR_DETAIL = File decrypt error\r\n";

// CRC-16/MODBUS straight from its definition, bit by bit, independent of the code under test.
uint16_t ReferenceCrc16(const uint8_t* p, size_t n)
{
    // Reflected form: starting from 0xFFFF, shift right and xor 0xA001 whenever a 1 bit falls out;
    // "123456789" gives 0x4B37.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
    }
    return crc;
}

// A plaintext image: nBlocks random 64 KiB blocks, their CRC low byte first, then filler up
// to nBlocks * 64 KiB + nTail bytes.
Bytes ValidPlain(int nBlocks, int nTail, uint32_t nSeed = 1)
{
    // Fixed seed per call, so two images made with the same arguments are identical.
    std::mt19937 random(nSeed);
    Bytes plain(static_cast<size_t>(nBlocks) * kBlock + nTail, 0xFF);
    for (size_t i = 0; i < static_cast<size_t>(nBlocks) * kBlock; ++i)
        plain[i] = static_cast<uint8_t>(random());
    const size_t nBody = static_cast<size_t>(nBlocks) * kBlock;
    // With fewer than 2 tail bytes there is no room for the CRC and the tail stays 0xFF; for
    // example, ValidPlain(1, 1) has one filler byte and no CRC.
    if (nTail >= 2) {
        const uint16_t crc = ReferenceCrc16(plain.data(), nBody);
        plain[nBody] = static_cast<uint8_t>(crc & 0xFF);
        plain[nBody + 1] = static_cast<uint8_t>(crc >> 8);
    }
    return plain;
}

// Encrypts the whole 16-byte blocks with the system's AES; a partial last block is stored as is.
Bytes Encrypt(const Bytes& plain, const char* pszKey = kImageKey)
{
    Bytes image = plain;
    // Rounds down to a multiple of 16; for example, 65557 bytes encrypt 65552 and keep the last 5
    // as they are.
    const size_t nWhole = plain.size() / 16 * 16;
    EXPECT_TRUE(ReferenceAes256Ecb(true, reinterpret_cast<const uint8_t*>(pszKey), plain.data(),
                                   nWhole, image.data()));
    return image;
}

// Gives each test a fresh directory under the system temp path, with a random suffix so runs do
// not share a log, and removes it afterwards.
class DecryptImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir =
            fs::temp_directory_path() / ("vqd-decrypt-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
        m_log = m_dir / "Status.log";
        // Cleared so that no result or detail from an earlier test is present when this test's run
        // writes its record.
        g_strUpdateResult.clear();
        g_strErrorDetail.clear();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // nullptr when there is no status log.
    std::unique_ptr<std::string> ReadLog() const
    {
        if (!fs::exists(m_log))
            return nullptr;
        std::ifstream in(m_log, std::ios::binary);
        return std::make_unique<std::string>(std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>());
    }

    fs::path m_dir;
    fs::path m_log;
};

struct DecryptCase {
    const char* pszName;
    Bytes plain;                 // what the image decrypts to
    const char* pszKey;          // key the image was made with
    bool bDestinationHoldsPlain; // the caller's buffer already holds the plaintext
    bool bExpected;
    // The length DecryptImage must leave on success; on failure the length must come back
    // unchanged.
    int32_t nExpectedLength;
    const char* pszExpectedLog; // nullptr: no Status.log
};

// Flips the low bit of one byte, changing the body without changing its size.
Bytes Altered(Bytes plain, size_t nOffset)
{
    plain[nOffset] ^= 0x01;
    return plain;
}

// Stores the CRC high byte first, which changes the image only when its two bytes differ.
Bytes CrcSwapped(Bytes plain, size_t nBody)
{
    std::swap(plain[nBody], plain[nBody + 1]);
    return plain;
}

// A 32-byte plaintext, shorter than one 64 KiB block, whose first two bytes decide whether it
// passes.
Bytes ShortImage(uint8_t b0, uint8_t b1)
{
    Bytes plain(32, 0x3C);
    plain[0] = b0;
    plain[1] = b1;
    return plain;
}

// The body is every whole 64 KiB block, with its CRC in the next two bytes. A 32-byte image has no
// body, passes only when it starts 0xFF 0xFF, and leaves the length at 0.
TEST_F(DecryptImageTest, ChecksTheCrcBehindTheBody)
{
    const Bytes twoBlocks = ValidPlain(2, 16);
    // Swapping two equal bytes would leave the image valid and make the swapped-CRC case
    // meaningless.
    ASSERT_NE(twoBlocks[2 * kBlock], twoBlocks[2 * kBlock + 1]) << "swap must change the CRC";
    const DecryptCase cases[] = {
        {"valid two-block image", twoBlocks, kImageKey, false, true, 2 * kBlock, nullptr},
        {"valid image with a partial last cipher block", ValidPlain(1, 16 + 5), kImageKey, false,
         true, kBlock, nullptr},
        {"one body byte altered", Altered(twoBlocks, 70000), kImageKey, false, false, 0,
         kChecksumRecord},
        {"CRC stored high byte first", CrcSwapped(twoBlocks, 2 * kBlock), kImageKey, false, false,
         0, kChecksumRecord},
        {"wrong key", ValidPlain(1, 16), "HDWKBBBBBBBBBBBBBBBBBBBBBBBBBBBC", false, false, 0,
         kChecksumRecord},
        {"short image with 0xFF 0xFF in front", ShortImage(0xFF, 0xFF), kImageKey, false, true, 0,
         nullptr},
        {"short image without 0xFF 0xFF in front", ShortImage(0xFF, 0xFE), kImageKey, false, false,
         0, kChecksumRecord},
        {"exact multiple of 64 KiB has no CRC", ValidPlain(1, 0), kImageKey, false, false, 0,
         kChecksumRecord},
        {"one byte after the body", ValidPlain(1, 1), kImageKey, false, false, 0, kChecksumRecord},
        // The CRC bytes lie in a partial cipher block that is never decrypted; even a buffer
        // that happens to hold them must not let the image pass.
        {"CRC outside the decrypted blocks", ValidPlain(1, 2), kImageKey, true, false, 0,
         kChecksumRecord},
    };
    for (const DecryptCase& c : cases) {
        fs::remove(m_log);
        const Bytes image = Encrypt(c.plain, c.pszKey);
        // Buffers of exactly the image's size, so the sanitizer sees any read beyond it.
        Bytes dst = c.bDestinationHoldsPlain ? c.plain : Bytes(image.size(), 0xA5);
        int32_t nLength = static_cast<int32_t>(image.size());

        // The length is passed by reference: it is set to the body length on success and left as
        // given on failure.
        EXPECT_EQ(DecryptImage(image.data(), nLength, dst.data(), m_log), c.bExpected) << c.pszName;
        EXPECT_EQ(nLength, c.bExpected ? c.nExpectedLength : static_cast<int32_t>(image.size()))
            << c.pszName;
        const std::unique_ptr<std::string> log = ReadLog();
        if (c.pszExpectedLog == nullptr) {
            EXPECT_EQ(log.get(), nullptr) << c.pszName;
        } else {
            ASSERT_NE(log.get(), nullptr) << c.pszName;
            EXPECT_EQ(*log, c.pszExpectedLog) << c.pszName;
        }
        // The whole cipher blocks must hold the plaintext, CRC and filler included.
        if (c.bExpected && !c.bDestinationHoldsPlain) {
            const size_t nWhole = image.size() / 16 * 16;
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + nWhole),
                      Bytes(c.plain.begin(), c.plain.begin() + nWhole))
                << c.pszName;
            EXPECT_EQ(Bytes(dst.begin() + nWhole, dst.end()), Bytes(image.size() - nWhole, 0xA5))
                << c.pszName << ": trailing bytes must stay untouched";
        }
    }
}

// A missing source or a length of zero or less is a decrypt error, not a checksum error; the
// destination keeps its 0xA5 filler and the length is not changed.
TEST_F(DecryptImageTest, NothingToDecryptFailsAsDecryptError)
{
    Bytes dst(32, 0xA5);
    const Bytes image = Encrypt(ShortImage(0xFF, 0xFF));
    struct {
        const char* pszName;
        const uint8_t* pSrc;
        int32_t nLength;
    } cases[] = {
        {"zero length", image.data(), 0},
        {"negative length", image.data(), -16},
        {"null source", nullptr, 32},
    };
    for (const auto& c : cases) {
        fs::remove(m_log);
        int32_t nLength = c.nLength;
        EXPECT_FALSE(DecryptImage(c.pSrc, nLength, dst.data(), m_log)) << c.pszName;
        EXPECT_EQ(nLength, c.nLength) << c.pszName;
        const std::unique_ptr<std::string> log = ReadLog();
        ASSERT_NE(log.get(), nullptr) << c.pszName;
        EXPECT_EQ(*log, kDecryptRecord) << c.pszName;
    }
    EXPECT_EQ(dst, Bytes(32, 0xA5));
}

// The embedded display image is 393232 bytes: six 64 KiB blocks and one 16-byte cipher block
// holding the CRC, so it decrypts to a 393216-byte body. A log written before the run must come
// out unchanged, since success adds no record.
TEST_F(DecryptImageTest, EmbeddedDisplayImageVerifiesAndLeavesAnExistingLogAlone)
{
    {
        // Scoped so the stream is closed and flushed before DecryptImage runs.
        std::ofstream(m_log, std::ios::binary) << "an earlier record\r\n";
    }
    IResourceSource& resources = EmbeddedResources();
    ResourceHandle hFound = resources.Find(kFirmwareResourceType, kDispFwImageResourceId);
    ASSERT_NE(hFound, nullptr);
    ASSERT_EQ(resources.Size(hFound), 393232u);
    const uint8_t* pImage = resources.Lock(resources.Load(hFound));
    const Bytes image(pImage, pImage + 393232);

    Bytes dst(image.size());
    int32_t nLength = static_cast<int32_t>(image.size());
    EXPECT_TRUE(DecryptImage(image.data(), nLength, dst.data(), m_log));
    EXPECT_EQ(nLength, 393216);
    const uint16_t crc = ReferenceCrc16(dst.data(), 393216);
    EXPECT_EQ(dst[393216], crc & 0xFF);
    EXPECT_EQ(dst[393217], crc >> 8);
    const std::unique_ptr<std::string> log = ReadLog();
    ASSERT_NE(log.get(), nullptr);
    EXPECT_EQ(*log, "an earlier record\r\n");
}

} // namespace
