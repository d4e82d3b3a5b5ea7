// Runs the built vqd-image-tool as a release preparer would, in a scratch directory.
#include "tests/support/reference_aes.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The exact bytes expected in Status.log after a checksum failure, with CRLF line ends and an
// empty file path. ReadText reads in binary mode, so the CRLFs are compared as they are.
constexpr const char* kChecksumRecord =
    "UPDATE_START \r\nFILE_PATH = \r\nUPDATE_RESULT = NG\r\nERROR_DETAIL = File checksum error\r\n";
// The image key: its 32 character codes, "HDWK" and 28 times "B".
constexpr const char kImageKey[] = "HDWKBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

// Reflected CRC-16 with polynomial 0xA001, start value 0xFFFF and no final XOR, over the first n
// bytes. For n = 0 the result is 0xFFFF.
uint16_t ReferenceCrc16(const Bytes& bytes, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : (crc >> 1);
    }
    return crc;
}

// Each byte is the low 8 bits of one mt19937 output, so a seed always gives the same bytes and a
// failing size can be reproduced.
Bytes RandomBytes(size_t n, uint32_t nSeed)
{
    std::mt19937 random(nSeed);
    Bytes bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

struct RunResult {
    int nExit;
    std::string strOut;
    std::string strErr;
};

class ImageToolTest : public ::testing::Test {
protected:
    // The random suffix gives each run its own scratch directory, so test programs running side by
    // side do not share files.
    void SetUp() override
    {
        const char* pszBin = std::getenv("VQD_BIN_DIR");
        ASSERT_NE(pszBin, nullptr) << "VQD_BIN_DIR names the build's bin directory";
        m_tool = testsupport::ProgramPath(pszBin, "vqd-image-tool");
        ASSERT_TRUE(fs::exists(m_tool)) << m_tool;
        m_dir = fs::temp_directory_path() /
                ("vqd-image-tool-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The tool's stdout and stderr go to dot files in the scratch directory. These are removed
    // after each run, so Files() never lists them.
    RunResult RunIn(const fs::path& dir, const std::string& strCommand)
    {
        const fs::path out = m_dir / ".stdout";
        const fs::path err = m_dir / ".stderr";
        const std::string strLine = testsupport::InFolder(
            dir.string(), strCommand + " >" + testsupport::Quote(out.string()) + " 2>" +
                              testsupport::Quote(err.string()));
        // RunShell runs the line once more only when the shell could not start it.
        const int nExit = testsupport::RunShell(strLine);
        RunResult result{nExit, ReadText(out), ReadText(err)};
        fs::remove(out);
        fs::remove(err);
        return result;
    }
    RunResult Tool(const std::string& strArgs)
    {
        // The tool runs inside m_dir, so relative names, and any Status.log it writes, land in the
        // scratch directory.
        return RunIn(m_dir, testsupport::Quote(m_tool.string()) + " " + strArgs);
    }

    // Binary mode keeps CRLF as written. A missing file reads as an empty string.
    static std::string ReadText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Bytes ReadBytes(const std::string& strName)
    {
        const std::string text = ReadText(m_dir / strName);
        return Bytes(text.begin(), text.end());
    }
    void WriteBytes(const std::string& strName, const Bytes& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the next tool run.
        std::ofstream(m_dir / strName, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The names in the scratch directory, to catch leftover temporary files.
    std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_tool;
    fs::path m_dir;
};

TEST_F(ImageToolTest, PackVerifyAndUnpackRoundTripBodiesOfSeveralSizes)
{
    for (size_t nBody : {1u, 1000u, 65535u, 65536u, 65537u, 200000u}) {
        const Bytes body = RandomBytes(nBody, static_cast<uint32_t>(nBody));
        // The body is rounded up to whole 64 KiB blocks. For example, 1 gives 65536 and 65537
        // gives 131072. The image adds one 16-byte block after it.
        const size_t nPadded = (nBody + 65535) / 65536 * 65536;
        WriteBytes("body.bin", body);

        ASSERT_EQ(Tool("pack body.bin image.img").nExit, 0) << nBody;
        EXPECT_EQ(fs::file_size(m_dir / "image.img"), nPadded + 16) << nBody;

        const RunResult verify = Tool("verify image.img");
        EXPECT_EQ(verify.nExit, 0) << nBody << verify.strErr;
        EXPECT_NE(verify.strOut.find("stored length " + std::to_string(nPadded + 16) +
                                     " bytes, body length " + std::to_string(nPadded) + " bytes"),
                  std::string::npos)
            << verify.strOut;

        ASSERT_EQ(Tool("unpack image.img plain.bin").nExit, 0) << nBody;
        Bytes expected = body;
        // The unpacked body is the input followed by 0xFF up to the block boundary.
        expected.resize(nPadded, 0xFF);
        EXPECT_EQ(ReadBytes("plain.bin"), expected) << nBody;
        // A successful run writes no status record.
        EXPECT_FALSE(fs::exists(m_dir / "Status.log")) << nBody;
    }
}

TEST_F(ImageToolTest, OpenSslMadeImageVerifiesAndATamperedOneLeavesTheStatusRecord)
{
    // Two 64 KiB blocks, their CRC low byte first, 14 bytes of 0xFF filler.
    Bytes plain = RandomBytes(2 * 65536, 7);
    const uint16_t crc = ReferenceCrc16(plain, plain.size());
    plain.push_back(static_cast<uint8_t>(crc & 0xFF));
    plain.push_back(static_cast<uint8_t>(crc >> 8));
    // Two CRC bytes plus 14 filler bytes make one 16-byte trailer, so the plaintext stays a whole
    // number of AES blocks.
    plain.resize(2 * 65536 + 16, 0xFF);
    WriteBytes("plain.bin", plain);
    WriteBytes("body.bin", Bytes(plain.begin(), plain.begin() + 2 * 65536));

    // Encrypted by the system's own AES (OpenSSL's on Linux), not by the tool's.
    Bytes encrypted(plain.size());
    // The key is the 32 characters of kImageKey; the terminating null is not used.
    ASSERT_TRUE(ReferenceAes256Ecb(true, reinterpret_cast<const uint8_t*>(kImageKey), plain.data(),
                                   plain.size(), encrypted.data()));
    WriteBytes("openssl.img", encrypted);
    EXPECT_EQ(Tool("verify openssl.img").nExit, 0);
    EXPECT_FALSE(fs::exists(m_dir / "Status.log"));

    // pack makes the very same bytes from the body alone.
    ASSERT_EQ(Tool("pack body.bin packed.img").nExit, 0);
    // This only passes if pack derives the CRC, filler and cipher exactly as the reference image
    // above does.
    EXPECT_EQ(ReadBytes("packed.img"), ReadBytes("openssl.img"));

    Bytes tampered = ReadBytes("openssl.img");
    // In ECB, flipping one bit changes only the decryption of the 16-byte block that holds byte
    // 1000. That is still enough to change the CRC.
    tampered[1000] ^= 0x40;
    WriteBytes("tampered.img", tampered);
    const RunResult result = Tool("verify tampered.img");
    // A checksum failure exits with 1, while bad input exits with 2 (see
    // BadInputGetsOneLineAndExitTwo).
    EXPECT_EQ(result.nExit, 1);
    EXPECT_NE(result.strErr.find("File checksum error"), std::string::npos) << result.strErr;
    EXPECT_EQ(ReadText(m_dir / "Status.log"), kChecksumRecord);
}

TEST_F(ImageToolTest, VerifyRefusesImagesThatPassTheCrcButAreNotReleaseImages)
{
    WriteBytes("body.bin", RandomBytes(65536, 11));
    ASSERT_EQ(Tool("pack body.bin good.img").nExit, 0);
    const Bytes good = ReadBytes("good.img");

    // Shorter than a block, plaintext FF FF: the CRC of an empty body, so the updater's own
    // check passes it, and the writer would erase block 0 and program 16 bytes.
    Bytes stub = {0xFF, 0xFF};
    // Sixteen bytes are one AES block, so ReferenceAes256Ecb accepts the stub.
    stub.resize(16, 0x5A);
    Bytes stubImage(stub.size());
    ASSERT_TRUE(ReferenceAes256Ecb(true, reinterpret_cast<const uint8_t*>(kImageKey), stub.data(),
                                   stub.size(), stubImage.data()));
    WriteBytes("stub.img", stubImage);

    struct Case {
        const char* pszName;
        Bytes image;
        const char* pszReason;
    };
    // The good image followed by n seeded random bytes.
    auto appended = [&good](size_t n) {
        Bytes image = good;
        const Bytes tail = RandomBytes(n, static_cast<uint32_t>(n));
        image.insert(image.end(), tail.begin(), tail.end());
        return image;
    };
    // Each appended count is checked against the reason text: the 16-byte trailer plus n appended
    // bytes gives 32 for 16, 17 for 1, and 65016 for 65000.
    const Case cases[] = {
        {"no whole block", ReadBytes("stub.img"), "no whole 64 KiB block"},
        {"one cipher block appended", appended(16), "32 bytes follow the body"},
        {"one byte appended", appended(1), "17 bytes follow the body"},
        {"most of a block appended", appended(65000), "65016 bytes follow the body"},
    };
    for (const Case& c : cases) {
        WriteBytes("case.img", c.image);
        const RunResult result = Tool("verify case.img");
        EXPECT_EQ(result.nExit, 1) << c.pszName;
        EXPECT_NE(result.strErr.find("not a release image"), std::string::npos)
            << c.pszName << ": " << result.strErr;
        EXPECT_NE(result.strErr.find(c.pszReason), std::string::npos)
            << c.pszName << ": " << result.strErr;
        EXPECT_TRUE(result.strOut.empty()) << c.pszName << ": " << result.strOut;
        // The updater's check passed; it is the release layout that is refused.
        EXPECT_FALSE(fs::exists(m_dir / "Status.log")) << c.pszName;
    }
    // The good image still verifies after the refused ones, so the refusals came from the case
    // images themselves.
    EXPECT_EQ(Tool("verify good.img").nExit, 0);
}

TEST_F(ImageToolTest, BadInputGetsOneLineAndExitTwo)
{
    WriteBytes("empty.bin", {});
    WriteBytes("body.bin", RandomBytes(100, 1));
    std::ofstream(m_dir / "huge.img", std::ios::binary).close();
    // Sized one byte over 16 MiB, as an input too large for verify and pack. The zero-filled file
    // is made without writing its contents.
    fs::resize_file(m_dir / "huge.img", 16 * 1024 * 1024 + 1);
    fs::create_directory(m_dir / "adir");

    // Missing, empty, directory and oversized inputs, unwritable outputs, a zero sample size,
    // missing arguments and an unknown command: each must exit 2 with nothing on stdout.
    const char* cases[] = {
        "verify missing.img",
        "verify empty.bin",
        "verify adir",
        "verify huge.img",
        "unpack missing.img out.bin",
        "pack empty.bin out.img",
        "pack huge.img out.img",
        "pack body.bin no-such-dir/out.img",
        "pack body.bin adir",
        "sample 0 out.bin",
        "sample 100 no-such-dir/out.bin",
        "verify",
        "unpack body.bin",
        "no-such-command",
    };
    for (const char* pszArgs : cases) {
        const RunResult result = Tool(pszArgs);
        EXPECT_EQ(result.nExit, 2) << pszArgs;
        EXPECT_TRUE(result.strOut.empty()) << pszArgs << ": " << result.strOut;
        EXPECT_FALSE(result.strErr.empty()) << pszArgs;
        // For the unknown command, stderr must not be empty, but it may hold more than one line.
        if (std::string(pszArgs) != "no-such-command") {
            EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1)
                << pszArgs << ": " << result.strErr;
        }
    }
    // No failed run may leave an output or temporary file behind, not even inside adir.
    EXPECT_EQ(Files(), (std::vector<std::string>{"adir", "body.bin", "empty.bin", "huge.img"}));
    EXPECT_TRUE(fs::is_empty(m_dir / "adir"));
}

TEST_F(ImageToolTest, FailedRunLeavesAnExistingOutputAsItWas)
{
    WriteBytes("body.bin", RandomBytes(5000, 3));
    ASSERT_EQ(Tool("pack body.bin image.img").nExit, 0);
    Bytes tampered = ReadBytes("image.img");
    // Byte 20 lies in the second 16-byte block, so the CRC check fails.
    tampered[20] ^= 0x01;
    WriteBytes("tampered.img", tampered);
    WriteBytes("out.bin", {'k', 'e', 'e', 'p'});

    EXPECT_EQ(Tool("unpack tampered.img out.bin").nExit, 1);
    EXPECT_EQ(ReadBytes("out.bin"), (Bytes{'k', 'e', 'e', 'p'}));
    // The checksum failure writes Status.log, and no temporary file is left beside out.bin.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Status.log", "body.bin", "image.img", "out.bin",
                                                 "tampered.img"}));

    // A good run replaces it.
    EXPECT_EQ(Tool("unpack image.img out.bin").nExit, 0);
    // The 5000-byte body unpacks padded to one 64 KiB block.
    EXPECT_EQ(fs::file_size(m_dir / "out.bin"), 65536u);
}

TEST_F(ImageToolTest, VerifyEmbeddedReportsTheDisplayImage)
{
    // verify-embedded reads no file from the scratch directory.
    const RunResult result = Tool("verify-embedded");
    EXPECT_EQ(result.nExit, 0) << result.strOut << result.strErr;
    // The numbers agree with one another: 393216 is six 64 KiB blocks, the stored length adds the
    // 16-byte trailer to make 393232, and 393232 / 16 gives 24577 AES blocks.
    for (const char* pszText : {"FPGARBF_FILES 137): 151660 bytes", "stored length 393232 bytes",
                                "decrypted 24577 AES-256 blocks", "body length 393216 bytes",
                                "embedded display image verified"})
        EXPECT_NE(result.strOut.find(pszText), std::string::npos) << pszText << "\n"
                                                                  << result.strOut;
    EXPECT_FALSE(fs::exists(m_dir / "Status.log"));
}

TEST_F(ImageToolTest, SampleBytesDependOnlyOnSizeAndSeed)
{
    // The arguments are the size, the output name and the seed. a and b share a seed and must
    // match; c differs only in its seed and must not.
    ASSERT_EQ(Tool("sample 1000 a.bin 5").nExit, 0);
    ASSERT_EQ(Tool("sample 1000 b.bin 5").nExit, 0);
    ASSERT_EQ(Tool("sample 1000 c.bin 6").nExit, 0);
    EXPECT_EQ(ReadBytes("a.bin").size(), 1000u);
    EXPECT_EQ(ReadBytes("a.bin"), ReadBytes("b.bin"));
    EXPECT_NE(ReadBytes("a.bin"), ReadBytes("c.bin"));
}

} // namespace
