#include "tools/image_tool/image_packer.h"

#include "images/image_decrypt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ImagePacker, EveryBodyMakesAReleaseImageThatDecrypts)
{
    // An empty body too: it makes one erased block rather than an image without a block.
    for (const size_t nBody : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}}) {
        const std::vector<uint8_t> image = PackImage(std::vector<uint8_t>(nBody, 0x3C));
        EXPECT_EQ(image.size(), PackedImageSize(nBody)) << nBody;
        EXPECT_EQ(ReleaseImageLayoutFault(image.size()), "") << nBody;

        std::vector<uint8_t> plain(image.size());
        int32_t nLength = static_cast<int32_t>(image.size());
        ASSERT_TRUE(DecryptImage(image.data(), nLength, plain.data(), {})) << nBody;
        EXPECT_EQ(nLength % 65536, 0) << nBody;
        EXPECT_GE(nLength, 65536) << nBody;
    }
    EXPECT_EQ(PackedImageSize(0), 65536u + 16);
}

} // namespace
