// What the build and the image tool hold an image to before a program may carry it.
#include "images/fx3_image_check.h"
#include "images/image_decrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReleaseImageLayout, AcceptsWholeBlocksAndOneCipherBlockAndNothingElse)
{
    struct Case {
        uint64_t nStored;
        const char* pszFault; // empty: a release layout
    };
    const Case cases[] = {
        {393232, ""},        // the shipped image: six blocks and the CRC's block
        {65536 + 16, ""},    // one block
        {16777216 + 16, ""}, // the whole flash
        {0, "no whole 64 KiB block"},
        {16, "no whole 64 KiB block"},
        {65535, "no whole 64 KiB block"},
        {65536, "0 bytes follow the body"},
        {65536 + 2, "2 bytes follow the body"},
        {65536 + 17, "17 bytes follow the body"},
        {65536 + 32, "32 bytes follow the body"},
        {393232 + 65000, "65016 bytes follow the body"},
    };
    for (const Case& c : cases) {
        const std::string strFault = ReleaseImageLayoutFault(c.nStored);
        if (*c.pszFault == '\0')
            EXPECT_EQ(strFault, "") << c.nStored;
        else
            EXPECT_NE(strFault.find(c.pszFault), std::string::npos)
                << c.nStored << ": " << strFault;
    }
}

TEST(Fx3ImageSize, RefusesEmptyAndBeyondTheFlashAndMarksOtherSizes)
{
    EXPECT_NE(Fx3ImageSizeFault(0).find("empty"), std::string::npos);
    EXPECT_NE(Fx3ImageSizeFault(16777217).find("16777217 bytes"), std::string::npos);
    for (const uint64_t nSize : {uint64_t{1}, uint64_t{151660}, uint64_t{16777216}})
        EXPECT_EQ(Fx3ImageSizeFault(nSize), "") << nSize;

    EXPECT_FALSE(IsUnusualFx3ImageSize(151660));
    EXPECT_TRUE(IsUnusualFx3ImageSize(151659));
    EXPECT_TRUE(IsUnusualFx3ImageSize(16777216));
}

} // namespace
