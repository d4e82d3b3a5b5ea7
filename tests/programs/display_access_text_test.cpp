#include "programs/tty/display_access_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// What the terminal program says: the display is there, the nodes that refuse, and what gives
// access; nothing when every node is open, so that the dialog's own box is shown.
TEST(InaccessibleDisplayText, NamesTheNodesAndWhatGivesAccess)
{
    EXPECT_EQ(InaccessibleDisplayText({}), L"");
    const std::wstring strText =
        InaccessibleDisplayText({{{0x0403, 0x6010}, "1-2", "/dev/bus/usb/001/004"},
                                 {{0x0403, 0x6010}, "1-2", "/dev/ttyUSB1"}});
    EXPECT_THAT(strText, HasSubstr(L"The VQ Display is attached, but this user may not open"));
    EXPECT_THAT(strText, HasSubstr(L"  /dev/bus/usb/001/004 (0403:6010)\n"));
    EXPECT_THAT(strText, HasSubstr(L"  /dev/ttyUSB1 (0403:6010)\n"));
    EXPECT_THAT(strText, HasSubstr(L"70-vqd-display.rules"));
    EXPECT_THAT(strText, HasSubstr(L"plug it in again, or log out and log in"));
}

} // namespace
