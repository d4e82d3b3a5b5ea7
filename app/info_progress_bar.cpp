/*
 * Renders the captioned progress bar into a pixel buffer. PaintInfoProgressBar computes the inner
 * rectangle inside a 1-pixel margin and the filled width from the range and position. It also
 * computes the two caption clip rectangles that split at the bar's right edge. Then it fills a
 * face-coloured bitmap and shades the bar into it. DrawInfoCaption then stamps a rasterised
 * caption into that bitmap using those rectangles, so it needs a finished paint. CInfoBitmap drops
 * reads and writes of single pixels outside its bounds.
 */
#include "app/info_progress_bar.h"

#include <algorithm>
#include <exception>

namespace {

// The overlap of two rectangles; when they do not meet, right <= left or bottom <= top, which
// IsEmpty reports as empty.
InfoRect Intersect(const InfoRect& a, const InfoRect& b)
{
    return InfoRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

// Keeps a shaded colour component within one byte.
int32_t ClampComponent(int64_t n)
{
    return static_cast<int32_t>(std::clamp<int64_t>(n, 0, 255));
}

// Width of the filled part of an inner rectangle nInnerWidth pixels wide. Computed in 64 bits
// so that wide ranges cannot overflow; the result always lies within 0..nInnerWidth.
int32_t FilledWidth(int32_t nInnerWidth, int32_t nLower, int32_t nUpper, int32_t nPos)
{
    // A zero range or no inner width fills nothing, which also keeps the division below away from
    // zero.
    if (nUpper == nLower || nInnerWidth <= 0)
        return 0;
    // Clamping uses the smaller and larger bound, so a reversed range works: lower 100, upper 0,
    // position 25 and width 200 give (25-100)*200/(0-100) = 150.
    const int64_t nLo = std::min(nLower, nUpper);
    const int64_t nHi = std::max(nLower, nUpper);
    const int64_t nClamped = std::clamp<int64_t>(nPos, nLo, nHi);
    // Division truncates: width 198, range 0..100 and position 33 give 6534/100 = 65.
    const int64_t nFill =
        (nClamped - nLower) * nInnerWidth / (static_cast<int64_t>(nUpper) - nLower);
    return static_cast<int32_t>(nFill);
}

// Shades rcFill from dark at the top to light at the bottom so that the row just above the
// middle carries the bar colour itself; rows never leave rcInner.
void DrawBar(CInfoBitmap& bitmap, const InfoRect& rcInner, const InfoRect& rcFill, InfoColor clrBar)
{
    if (rcFill.IsEmpty())
        return;
    // For a fill 20 rows high, nHalf is 10 and the offset 80. Row k then gets base - 80 + 8(k+1),
    // so row 9 carries the bar colour itself, row 0 is 72 darker and row 19 is 80 lighter, while
    // no component reaches 0 or 255.
    const int64_t nHalf = (static_cast<int64_t>(rcFill.bottom) - rcFill.top) / 2;
    const int64_t nOffset = int64_t{kInfoBarGradientStep} * (nHalf / kInfoBarBandHeight);
    int32_t r = ClampComponent(InfoRed(clrBar) - nOffset);
    int32_t g = ClampComponent(InfoGreen(clrBar) - nOffset);
    int32_t b = ClampComponent(InfoBlue(clrBar) - nOffset);

    // Each band is clamped from the previous one, so a component that hits 0 or 255 continues the
    // progression from there.
    for (int64_t y = rcFill.top; y < rcFill.bottom; y += kInfoBarBandHeight) {
        r = ClampComponent(int64_t{r} + kInfoBarGradientStep);
        g = ClampComponent(int64_t{g} + kInfoBarGradientStep);
        b = ClampComponent(int64_t{b} + kInfoBarGradientStep);
        const int32_t nTop = static_cast<int32_t>(y);
        const int32_t nBottom =
            static_cast<int32_t>(std::min<int64_t>(y + kInfoBarBandHeight, rcFill.bottom));
        // Fill clips each band to rcInner and to the bitmap.
        bitmap.Fill(
            InfoRect{rcFill.left, nTop, rcFill.right, nBottom}, rcInner,
            InfoRgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
    }
}

} // namespace

CInfoBitmap::CInfoBitmap(int32_t nWidth, int32_t nHeight, InfoColor clrFill)
{
    // Non-positive sizes leave the default empty 0x0 bitmap.
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // The pixel count is multiplied in size_t; assign can throw when the count is too large, and
    // PaintInfoProgressBar catches that.
    m_pixels.assign(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight), clrFill);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
}

InfoColor CInfoBitmap::At(int32_t x, int32_t y) const
{
    // Out-of-range reads return 0; Set drops out-of-range writes the same way.
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return 0;
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) +
                    static_cast<size_t>(x)];
}

void CInfoBitmap::Set(int32_t x, int32_t y, InfoColor clr)
{
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return;
    m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x)] = clr;
}

void CInfoBitmap::Fill(const InfoRect& rc, const InfoRect& rcClip, InfoColor clr)
{
    // Clips rc to rcClip and then to the bitmap's bounds.
    const InfoRect rcDraw = Intersect(Intersect(rc, rcClip), InfoRect{0, 0, m_nWidth, m_nHeight});
    for (int32_t y = rcDraw.top; y < rcDraw.bottom; ++y) {
        InfoColor* pRow = m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(m_nWidth);
        std::fill(pRow + rcDraw.left, pRow + rcDraw.right, clr);
    }
}

InfoProgressBarPaint PaintInfoProgressBar(int32_t nWidth, int32_t nHeight, int32_t nLower,
                                          int32_t nUpper, int32_t nPos,
                                          const InfoProgressBarColors& colors)
{
    // Negative sizes become 0, and m_rcInner then is {1,1,-1,-1}, which counts as empty with width
    // 0.
    nWidth = std::max(nWidth, 0);
    nHeight = std::max(nHeight, 0);

    InfoProgressBarPaint paint;
    paint.m_clrTextOnBar = colors.m_clrTextOnBar;
    paint.m_clrTextOffBar = colors.m_clrTextOffBar;
    // A 1-pixel margin: a 100x20 client gives the inner rectangle {1,1,99,19}, which is 98 wide.
    paint.m_rcInner = InfoRect{1, 1, nWidth - 1, nHeight - 1};

    const InfoRect& rc = paint.m_rcInner;
    const int32_t nFill = FilledWidth(rc.Width(), nLower, nUpper, nPos);
    paint.m_rcFill = InfoRect{rc.left, rc.top, rc.left + nFill, rc.bottom};
    paint.m_rcClipOnBar = paint.m_rcFill;
    // The off-bar clip starts where the fill ends, so the two clips together cover m_rcInner.
    paint.m_rcClipOffBar = InfoRect{rc.left + nFill, rc.top, rc.right, rc.bottom};

    // The geometry is set before the allocation, so it survives a failed allocation.
    try {
        paint.m_bitmap = CInfoBitmap(nWidth, nHeight, colors.m_clrFace);
    } catch (const std::exception&) {
        // Too large to hold: the front-end gets the geometry and no pixels.
        return paint;
    }
    DrawBar(paint.m_bitmap, paint.m_rcInner, paint.m_rcFill, colors.m_clrBar);
    return paint;
}

InfoRect CenterInfoCaption(const InfoRect& rc, int32_t nTextWidth, int32_t nTextHeight)
{
    // 64-bit sums cannot overflow: rc {1,1,99,19} with a 40x13 caption gives left (100-40)/2 = 30
    // and top (20-13)/2 = 3.
    const int64_t nLeft = (int64_t{rc.left} + rc.right - nTextWidth) / 2;
    const int64_t nTop = (int64_t{rc.top} + rc.bottom - nTextHeight) / 2;
    return InfoRect{static_cast<int32_t>(nLeft), static_cast<int32_t>(nTop),
                    static_cast<int32_t>(nLeft + nTextWidth),
                    static_cast<int32_t>(nTop + nTextHeight)};
}

void DrawInfoCaption(InfoProgressBarPaint& paint, const InfoCaptionMask& caption)
{
    // An empty mask, or one whose byte count is not width times height, is rejected before any
    // indexing.
    if (caption.m_nWidth <= 0 || caption.m_nHeight <= 0 ||
        caption.m_ink.size() !=
            static_cast<size_t>(caption.m_nWidth) * static_cast<size_t>(caption.m_nHeight))
        return;
    const InfoRect rcText = CenterInfoCaption(paint.m_rcInner, caption.m_nWidth, caption.m_nHeight);
    // Both clips are narrowed to m_rcInner, so ink never lands in the margin.
    const InfoRect rcOn = Intersect(paint.m_rcClipOnBar, paint.m_rcInner);
    const InfoRect rcOff = Intersect(paint.m_rcClipOffBar, paint.m_rcInner);
    for (int32_t row = 0; row < caption.m_nHeight; ++row) {
        for (int32_t col = 0; col < caption.m_nWidth; ++col) {
            if (!caption.m_ink[static_cast<size_t>(row) * static_cast<size_t>(caption.m_nWidth) +
                               static_cast<size_t>(col)])
                continue;
            const int64_t x = int64_t{rcText.left} + col;
            const int64_t y = int64_t{rcText.top} + row;
            // Ink whose coordinates do not fit in 32 bits is skipped.
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
                continue;
            const int32_t nX = static_cast<int32_t>(x);
            const int32_t nY = static_cast<int32_t>(y);
            // Ink outside both clips is dropped, and Set also ignores pixels outside the bitmap,
            // for instance after a failed allocation.
            if (rcOn.Contains(nX, nY))
                paint.m_bitmap.Set(nX, nY, paint.m_clrTextOnBar);
            else if (rcOff.Contains(nX, nY))
                paint.m_bitmap.Set(nX, nY, paint.m_clrTextOffBar);
        }
    }
}
