/*
 * Checks RenderProgressText, which draws a bracketed bar of the given width followed by the
 * caption. For a terminal it instead centres the caption inside the bar and marks the filled part
 * with reverse-video escape codes.
 */
#include "ui/tty/tty_dialog_render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TtyProgressText, PlainBarFillsInProportionAndKeepsWithinItsEnds)
{
    struct CCase {
        int nLower, nUpper, nPos;
        const wchar_t* pszExpected;
    };
    // The fill is rounded down: 42 of 0..100 at width 10 gives four cells, 15 of 10..20 gives
    // five, and positions outside the range clamp to its ends.
    const CCase cases[] = {
        {0, 100, 0, L"[----------] Cap[0%]"},
        {0, 100, 42, L"[####------] Cap[0%]"},
        {0, 100, 100, L"[##########] Cap[0%]"},
        {0, 100, 150, L"[##########] Cap[0%]"},
        {0, 100, -5, L"[----------] Cap[0%]"},
        {0, 0, 50, L"[----------] Cap[0%]"}, // an empty range fills nothing
        {10, 20, 15, L"[#####-----] Cap[0%]"},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(RenderProgressText(L"Cap[0%]", c.nLower, c.nUpper, c.nPos, false, 10),
                  c.pszExpected)
            << c.nLower << ".." << c.nUpper << " at " << c.nPos;
}

TEST(TtyProgressText, TerminalBarCentresTheCaptionAndReversesTheFilledPart)
{
    // The 7-character caption is padded to 11 with two spaces on each side, and the reverse-video
    // reset comes after five cells, since half of 11 rounds down.
    EXPECT_EQ(RenderProgressText(L"ab[50%]", 0, 100, 50, true, 11), L"[\x1b[7m  ab[\x1b[0m50%]  ]");
    // A caption wider than the bar widens it rather than being cut.
    EXPECT_EQ(RenderProgressText(L"abcdef", 0, 100, 100, true, 4), L"[\x1b[7m abcdef \x1b[0m]");
}

} // namespace
