/*
 * Tests painting a progress bar into an in-memory bitmap. PaintInfoProgressBar takes a client
 * size, a range, a position and colours. It returns the bitmap with an inner rectangle one pixel
 * in from each edge, the filled rectangle and two clip rectangles for the caption. DrawInfoCaption
 * then paints a caption mask into that result: pixels left of the fill edge take the on-bar
 * colour, and pixels right of it take the off-bar colour. The helpers read rows back and check
 * that the margin keeps the face colour. Cases cover row shading, clamping, the fill share over
 * odd ranges, caption clipping and degenerate sizes.
 */
#include "app/info_progress_bar.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

constexpr InfoColor kFace = InfoRgb(240, 240, 240);
constexpr InfoColor kOnBar = InfoRgb(255, 255, 255);
constexpr InfoColor kOffBar = InfoRgb(0, 0, 0);

// Builds the colour set in the order face, bar, on-bar text, off-bar text. The checks below rely
// on this order when they expect kFace in the margin and kOnBar or kOffBar on the caption.
InfoProgressBarColors Colors(InfoColor clrBar)
{
    return {kFace, clrBar, kOnBar, kOffBar};
}

// Splits a colour into components so that failures print as (r,g,b) through PrintTo rather than as
// one packed number.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb ToRgb(InfoColor clr)
{
    return {InfoRed(clr), InfoGreen(clr), InfoBlue(clr)};
}

void PrintTo(const Rgb& c, std::ostream* os)
{
    *os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Every pixel of the inner rectangle's rows, for a bar that fills it completely.
std::vector<Rgb> BarRows(const InfoProgressBarPaint& paint)
{
    // Samples only the leftmost inner column of each row. This is enough because the shading test
    // shows that a pixel's colour depends on its row alone.
    std::vector<Rgb> rows;
    for (int32_t y = paint.m_rcInner.top; y < paint.m_rcInner.bottom; ++y)
        rows.push_back(ToRgb(paint.m_bitmap.At(paint.m_rcInner.left, y)));
    return rows;
}

// True when every pixel outside rc is the face colour.
bool FaceOutside(const CInfoBitmap& bitmap, const InfoRect& rc)
{
    // When rc is empty, as for clients too small to have an inner rectangle, this requires every
    // pixel of the bitmap to be the face colour.
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            if (!rc.Contains(x, y) && bitmap.At(x, y) != kFace)
                return false;
    return true;
}

InfoCaptionMask SolidCaption(int32_t nWidth, int32_t nHeight)
{
    // Every byte is 1, so every caption pixel is drawn. The mask holds exactly width × height
    // bytes, unlike the malformed 39-byte mask for 10×4 used later.
    return InfoCaptionMask{nWidth, nHeight,
                           std::vector<uint8_t>(static_cast<size_t>(nWidth * nHeight), 1)};
}

} // namespace

TEST(InfoProgressBarPaint, ShadesRowsEightLevelsApartWithHighlightJustAboveMiddle)
{
    // 8 pixels high: 6 rows inside the margin, half 3, so row 2 carries the highlight itself.
    const InfoProgressBarPaint paint =
        PaintInfoProgressBar(12, 8, 0, 100, 100, Colors(InfoRgb(100, 150, 200)));
    // Trace: the height of 8 leaves inner rows 1..6, so half is 3. The start value is the colour
    // minus 8 × 3, and each row adds 8 before it is used. Red therefore runs 100−24+8=84, 92, then
    // 100 at index 2, then 108, 116 and 124.
    const std::vector<Rgb> expected = {{84, 134, 184},  {92, 142, 192},  {100, 150, 200},
                                       {108, 158, 208}, {116, 166, 216}, {124, 174, 224}};
    EXPECT_EQ(BarRows(paint), expected);
    // The shading depends on the row alone.
    for (int32_t y = 1; y < 7; ++y)
        for (int32_t x = 1; x < 11; ++x)
            ASSERT_EQ(paint.m_bitmap.At(x, y), paint.m_bitmap.At(1, y)) << x << "," << y;
    EXPECT_TRUE(FaceOutside(paint.m_bitmap, paint.m_rcInner));
}

TEST(InfoProgressBarPaint, ClampsComponentsAtZeroAndAt255)
{
    // 12 high: 10 rows, offset 40. Red would start below 0 and starts from 0 instead, so its
    // top row is one step; green runs into 255 and stays there.
    const InfoProgressBarPaint paint =
        PaintInfoProgressBar(10, 12, 0, 100, 100, Colors(InfoRgb(10, 250, 128)));
    // Trace with half 5: the start value is the colour minus 40, clamped to 0..255, and each row
    // adds 8. Green goes 210, then 218, reaches 250 at index 4 and is capped at 255 from index 5
    // on. Red clamps to 0, so row 0 is 8 and the highlight row is 40, not the bar's 10.
    const std::vector<Rgb> expected = {
        {8, 218, 96},   {16, 226, 104}, {24, 234, 112}, {32, 242, 120}, {40, 250, 128},
        {48, 255, 136}, {56, 255, 144}, {64, 255, 152}, {72, 255, 160}, {80, 255, 168}};
    EXPECT_EQ(BarRows(paint), expected);
}

TEST(InfoProgressBarPaint, RowJustAboveMiddleIsHighlightForEveryHeight)
{
    const InfoColor clrBar = InfoRgb(0x60, 0x80, 0xA0);
    // Height 4 leaves 2 inner rows with half 1, so row 0 itself must equal the bar colour. The
    // components are chosen so that the lowest start, 0x60 − 8×12 = 0 at height 26, never goes
    // below 0. As a result only the cap at 255 can shorten a step.
    for (int32_t nHeight = 4; nHeight <= 26; ++nHeight) {
        const InfoProgressBarPaint paint =
            PaintInfoProgressBar(6, nHeight, 0, 1, 1, Colors(clrBar));
        const std::vector<Rgb> rows = BarRows(paint);
        const size_t nHalf = rows.size() / 2;
        ASSERT_GE(nHalf, 1u);
        EXPECT_EQ(rows[nHalf - 1], ToRgb(clrBar)) << "height " << nHeight;
        for (size_t i = 1; i < rows.size(); ++i) {
            const Rgb& a = rows[i - 1];
            const Rgb& b = rows[i];
            // A step may be smaller than 8 only where the component would pass 255.
            EXPECT_EQ(b.r - a.r, std::min(8, 255 - a.r)) << "height " << nHeight << " row " << i;
            EXPECT_EQ(b.g - a.g, std::min(8, 255 - a.g)) << "height " << nHeight << " row " << i;
            EXPECT_EQ(b.b - a.b, std::min(8, 255 - a.b)) << "height " << nHeight << " row " << i;
        }
    }
}

struct FillCase {
    const char* pszName;
    int32_t nLower, nUpper, nPos;
    // This is the fill width in columns; the rectangle starts at the inner left edge, x = 1.
    int32_t nExpectedFill; // of an inner rectangle 20 pixels wide
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class InfoProgressBarFill : public testing::TestWithParam<FillCase> {};

TEST_P(InfoProgressBarFill, FillsTheRangeShareOfTheInnerWidth)
{
    const FillCase& c = GetParam();
    const InfoColor clrBar = InfoRgb(0, 120, 215);
    // A client of 22×6 gives an inner rectangle of 1..21 × 1..5, which is 20 columns. The expected
    // fill is therefore 20 × the position's share of the range, rounded down.
    const InfoProgressBarPaint paint =
        PaintInfoProgressBar(22, 6, c.nLower, c.nUpper, c.nPos, Colors(clrBar));

    EXPECT_EQ(paint.m_rcInner, (InfoRect{1, 1, 21, 5}));
    EXPECT_EQ(paint.m_rcFill, (InfoRect{1, 1, 1 + c.nExpectedFill, 5}));
    // Pixels agree with the rectangle: bar up to the edge, face from it on.
    for (int32_t y = 1; y < 5; ++y) {
        for (int32_t x = 1; x < 21; ++x) {
            const bool bOnBar = x < 1 + c.nExpectedFill;
            ASSERT_EQ(paint.m_bitmap.At(x, y) != kFace, bOnBar) << "x " << x << " y " << y;
        }
    }
    EXPECT_TRUE(FaceOutside(paint.m_bitmap, paint.m_rcInner));
}

// Worked values: 33 of 100 gives 6.6, truncated to 6. Position 0 in −50..50 is halfway, giving 10.
// The reversed range 100..0 measures from nLower, so position 25 gives (100−25)/100 × 20 = 15. The
// widest range spans more than int32 can hold, yet its ends still map to 0 and 20. Positions
// outside the range are clamped, and an empty range draws no bar.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoProgressBarFill,
    testing::Values(FillCase{"AtLower", 0, 100, 0, 0}, FillCase{"AtUpper", 0, 100, 100, 20},
                    FillCase{"Half", 0, 100, 50, 10}, FillCase{"TruncatesDown", 0, 100, 33, 6},
                    FillCase{"JustBelowUpper", 0, 100, 99, 19},
                    FillCase{"NegativeLower", -50, 50, 0, 10},
                    FillCase{"BelowRangeTakenAtLower", 0, 100, -5, 0},
                    FillCase{"AboveRangeTakenAtUpper", 0, 100, 250, 20},
                    FillCase{"EmptyRangeDrawsNoBar", 7, 7, 7, 0},
                    FillCase{"EmptyRangeAtZero", 0, 0, 0, 0},
                    FillCase{"ReversedRange", 100, 0, 25, 15},
                    FillCase{"WidestRangeAtUpper", INT_MIN, INT_MAX, INT_MAX, 20},
                    FillCase{"WidestRangeAtLower", INT_MIN, INT_MAX, INT_MIN, 0}),
    [](const testing::TestParamInfo<FillCase>& info) { return std::string(info.param.pszName); });

TEST(InfoProgressBarPaint, CaptionClipsMeetAtTheBarEdgeAndCoverTheInnerRectangle)
{
    // With client width 102 the inner width is 100, so each position from 0 to 100 moves the edge
    // by one column. The two clip rectangles must split the inner rectangle at that edge with no
    // gap and no overlap.
    for (int32_t nPos = 0; nPos <= 100; ++nPos) {
        const InfoProgressBarPaint paint =
            PaintInfoProgressBar(102, 20, 0, 100, nPos, kInfoProgressBarDefaultColors);
        const InfoRect& on = paint.m_rcClipOnBar;
        const InfoRect& off = paint.m_rcClipOffBar;
        EXPECT_EQ(on, paint.m_rcFill);
        EXPECT_EQ(on.left, paint.m_rcInner.left);
        EXPECT_EQ(on.right, off.left) << nPos;
        EXPECT_EQ(off.right, paint.m_rcInner.right);
        EXPECT_EQ(on.top, paint.m_rcInner.top);
        EXPECT_EQ(off.bottom, paint.m_rcInner.bottom);
        EXPECT_EQ(on.right, 1 + nPos);
    }
}

struct CaptionCase {
    const char* pszName;
    int32_t nPos;
    int32_t nCaptionWidth;
    int32_t nFirstOffBarColumn; // columns of the inner rectangle before it take the on-bar colour
};

void PrintTo(const CaptionCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class InfoProgressBarCaption : public testing::TestWithParam<CaptionCase> {};

TEST_P(InfoProgressBarCaption, ChangesColourExactlyAtTheBarEdge)
{
    const CaptionCase& c = GetParam();
    // Inner rectangle 1..101 x 1..11; the caption is 4 pixels high, centred on rows 4..7.
    InfoProgressBarPaint paint =
        PaintInfoProgressBar(102, 12, 0, 100, c.nPos, Colors(InfoRgb(0, 120, 215)));
    // Copies the bar before the caption is drawn, so that every pixel outside the caption can be
    // checked as unchanged.
    const CInfoBitmap bar = paint.m_bitmap;
    DrawInfoCaption(paint, SolidCaption(c.nCaptionWidth, 4));

    // The inner rectangle is 10 rows high and the caption 4, so its top is 1 + (10−4)/2 = 4.
    const InfoRect rcText = CenterInfoCaption(paint.m_rcInner, c.nCaptionWidth, 4);
    EXPECT_EQ(rcText.top, 4);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 102; ++x) {
            InfoColor clrExpected = bar.At(x, y);
            if (paint.m_rcInner.Contains(x, y) && rcText.Contains(x, y))
                clrExpected = x < c.nFirstOffBarColumn ? kOnBar : kOffBar;
            ASSERT_EQ(paint.m_bitmap.At(x, y), clrExpected) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoProgressBarCaption,
    testing::Values(CaptionCase{"StraddlesTheEdge", 50, 40, 51},
                    CaptionCase{"NoBarAllOffBarColour", 0, 40, 1},
                    CaptionCase{"FullBarAllOnBarColour", 100, 40, 101},
                    // Wider than the inner rectangle: cut at it, the margin stays face.
                    CaptionCase{"WiderThanInnerIsClipped", 30, 300, 31}),
    [](const testing::TestParamInfo<CaptionCase>& info) {
        return std::string(info.param.pszName);
    });

TEST(InfoProgressBarPaint, EmptyOrMalformedCaptionDrawsNothing)
{
    InfoProgressBarPaint paint =
        PaintInfoProgressBar(40, 10, 0, 100, 50, kInfoProgressBarDefaultColors);
    const CInfoBitmap bar = paint.m_bitmap;
    // Both an empty default mask and a 10×4 mask holding only 39 bytes must leave every pixel as
    // it was.
    DrawInfoCaption(paint, InfoCaptionMask{});
    DrawInfoCaption(paint, InfoCaptionMask{10, 4, std::vector<uint8_t>(39, 1)});
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(paint.m_bitmap.At(x, y), bar.At(x, y));
}

TEST(InfoProgressBarPaint, ClientTooSmallForAnInnerRectangleKeepsFaceColour)
{
    struct Size {
        int32_t w, h;
    };
    // Each of these sizes has a side of 2 or less, so the one-pixel margin on both sides leaves no
    // inner rectangle. The bitmap still has the requested size and is entirely face.
    for (const Size s : {Size{0, 0}, Size{1, 1}, Size{2, 2}, Size{2, 30}, Size{30, 2}}) {
        const InfoProgressBarPaint paint =
            PaintInfoProgressBar(s.w, s.h, 0, 100, 100, kInfoProgressBarDefaultColors);
        EXPECT_TRUE(paint.m_rcFill.IsEmpty()) << s.w << "x" << s.h;
        EXPECT_TRUE(paint.m_rcClipOffBar.IsEmpty()) << s.w << "x" << s.h;
        EXPECT_EQ(paint.m_bitmap.Width(), s.w);
        EXPECT_EQ(paint.m_bitmap.Height(), s.h);
        EXPECT_TRUE(FaceOutside(paint.m_bitmap, InfoRect{}));
    }
    // A negative size produces an empty bitmap.
    const InfoProgressBarPaint negative =
        PaintInfoProgressBar(-5, -5, 0, 100, 50, kInfoProgressBarDefaultColors);
    EXPECT_TRUE(negative.m_bitmap.IsEmpty());
}

TEST(InfoProgressBarPaint, CentresCaptionLikeSingleLineCentredText)
{
    // The rectangle is 20×10. A 10×4 caption gets left 1+(20−10)/2=6 and top 1+(10−4)/2=4. An 11×5
    // caption rounds the halves down: left 1+9/2=5, top 1+5/2=3.
    EXPECT_EQ(CenterInfoCaption(InfoRect{1, 1, 21, 11}, 10, 4), (InfoRect{6, 4, 16, 8}));
    EXPECT_EQ(CenterInfoCaption(InfoRect{1, 1, 21, 11}, 11, 5), (InfoRect{5, 3, 16, 8}));
    // Larger than the rectangle: overhangs on both sides, centred all the same.
    EXPECT_EQ(CenterInfoCaption(InfoRect{1, 1, 21, 11}, 40, 4), (InfoRect{-9, 4, 31, 8}));
}

TEST(InfoProgressBarPaint, ConvertsColourToXrgbOrder)
{
    // InfoRgb puts red in the low byte, 0x00BBGGRR. InfoColorToXrgb reorders the bytes to
    // 0x00RRGGBB.
    EXPECT_EQ(InfoRgb(0x12, 0x34, 0x56), 0x00563412u);
    EXPECT_EQ(InfoColorToXrgb(InfoRgb(0x12, 0x34, 0x56)), 0x00123456u);
}
