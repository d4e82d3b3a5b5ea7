/*
 * Tests the simulated NOR flash at the byte level: erase returns a whole block to 0xFF,
 * programming can only clear bits, a page program wraps within its page, and a protected flash
 * changes nothing. The tests that write clear the status to 0x00 first.
 */
#include "sim/nor_flash.h"

#include <gtest/gtest.h>

namespace {

TEST(NorFlashTest, EraseSetsTheWholeBlockAndProgrammingOnlyClearsBits)
{
    CNorFlash flash;
    flash.WriteStatus(0x00);
    const uint8_t first[] = {0x0F, 0xF0};
    ASSERT_TRUE(flash.ProgramPage(0x10000, first, 2));
    const uint8_t second[] = {0xFF, 0x3C};
    ASSERT_TRUE(flash.ProgramPage(0x10000, second, 2));
    EXPECT_EQ(flash.At(0x10000), 0x0F);
    // Programming ANDs into the old bytes: 0xF0 followed by 0x3C leaves 0x30, and 0x0F followed by
    // 0xFF leaves 0x0F.
    EXPECT_EQ(flash.At(0x10001), 0x30);

    // Any address inside the block is enough: 0x1ABCD erases all of 0x10000 to 0x1FFFF.
    ASSERT_TRUE(flash.EraseBlock(0x1ABCD));
    for (uint32_t a = 0x10000; a < 0x20000; ++a)
        ASSERT_EQ(flash.At(a), 0xFF) << a;
}

TEST(NorFlashTest, PageProgramWrapsWithinItsPage)
{
    CNorFlash flash;
    flash.WriteStatus(0x00);
    const uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(flash.ProgramPage(0x1FE, data, 3));
    EXPECT_EQ(flash.At(0x1FE), 1);
    EXPECT_EQ(flash.At(0x1FF), 2);
    // Starting at 0x1FE, the third byte wraps to 0x100, the start of the same 256-byte page, while
    // 0x200 in the next page stays erased.
    EXPECT_EQ(flash.At(0x100), 3);
    EXPECT_EQ(flash.At(0x200), 0xFF);
}

TEST(NorFlashTest, ProtectedFlashIgnoresEraseAndProgram)
{
    CNorFlash flash;
    const uint8_t old[] = {0x12};
    flash.Preload(0, old, 1);
    ASSERT_TRUE(flash.IsProtected());
    const uint8_t data[] = {0x00};
    EXPECT_FALSE(flash.ProgramPage(1, data, 1));
    EXPECT_FALSE(flash.EraseBlock(0));
    EXPECT_EQ(flash.At(0), 0x12);
    EXPECT_EQ(flash.At(1), 0xFF);
    flash.WriteStatus(0xFF);
    EXPECT_TRUE(flash.IsProtected());
}

} // namespace
