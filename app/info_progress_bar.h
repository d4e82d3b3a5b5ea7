#pragma once

#include <cstdint>
#include <vector>

// The captioned progress bar's look, computed without any toolkit. A front-end (the Win32
// control, a Qt widget, the terminal) hands in its client size, the bar's range and position
// and its four colours, gets back the finished pixels of background, margin and shaded bar,
// and draws the caption itself, twice, once inside each of the two clip rectangles.

// A colour as the system colours come: 0x00BBGGRR.
using InfoColor = uint32_t;

constexpr InfoColor InfoRgb(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<InfoColor>(r) | (static_cast<InfoColor>(g) << 8) |
           (static_cast<InfoColor>(b) << 16);
}
constexpr uint8_t InfoRed(InfoColor clr)
{
    return static_cast<uint8_t>(clr & 0xFF);
}
constexpr uint8_t InfoGreen(InfoColor clr)
{
    return static_cast<uint8_t>((clr >> 8) & 0xFF);
}
constexpr uint8_t InfoBlue(InfoColor clr)
{
    return static_cast<uint8_t>((clr >> 16) & 0xFF);
}

// 0x00RRGGBB, the order of a 32-bit Windows DIB and of Qt's RGB32 images.
constexpr uint32_t InfoColorToXrgb(InfoColor clr)
{
    return (static_cast<uint32_t>(InfoRed(clr)) << 16) |
           (static_cast<uint32_t>(InfoGreen(clr)) << 8) | InfoBlue(clr);
}

// A rectangle with the right and bottom edges excluded, as Windows has them.
struct InfoRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right > left ? right - left : 0; }
    int32_t Height() const { return bottom > top ? bottom - top : 0; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int32_t x, int32_t y) const
    {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool operator==(const InfoRect&) const = default;
};

// Width x height pixels, row by row from the top, each an InfoColor.
class CInfoBitmap {
public:
    CInfoBitmap() = default;
    CInfoBitmap(int32_t nWidth, int32_t nHeight, InfoColor clrFill);

    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    bool IsEmpty() const { return m_pixels.empty(); }

    // Outside the bitmap: 0.
    InfoColor At(int32_t x, int32_t y) const;
    const InfoColor* Pixels() const { return m_pixels.data(); }

    // Fills the part of rc that lies inside both the bitmap and rcClip.
    void Fill(const InfoRect& rc, const InfoRect& rcClip, InfoColor clr);
    void Set(int32_t x, int32_t y, InfoColor clr);

private:
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::vector<InfoColor> m_pixels;
};

struct InfoProgressBarColors {
    InfoColor m_clrFace;       // background and margin (COLOR_BTNFACE)
    InfoColor m_clrBar;        // base of the bar's shading (COLOR_HIGHLIGHT)
    InfoColor m_clrTextOnBar;  // caption over the bar (COLOR_HIGHLIGHTTEXT)
    InfoColor m_clrTextOffBar; // caption elsewhere (COLOR_WINDOWTEXT)
};

// The standard Windows scheme, for front-ends that have no system colours of their own.
inline constexpr InfoProgressBarColors kInfoProgressBarDefaultColors = {
    InfoRgb(240, 240, 240), InfoRgb(0, 120, 215), InfoRgb(255, 255, 255), InfoRgb(0, 0, 0)};

// Each band of the shading is this much lighter in every component than the one above it.
inline constexpr int32_t kInfoBarGradientStep = 8;
// Height of one band, in pixels.
inline constexpr int32_t kInfoBarBandHeight = 1;

struct InfoProgressBarPaint {
    // The whole client area: face colour, with the shaded bar over the filled part of rcInner.
    CInfoBitmap m_bitmap;
    // The client rectangle less a 1-pixel margin; the caption is centred in it on one line and
    // never drawn outside it.
    InfoRect m_rcInner;
    // The part of m_rcInner the bar covers; empty when nothing is filled.
    InfoRect m_rcFill;
    // Draw the caption in m_clrTextOnBar clipped to m_rcClipOnBar, and again in
    // m_clrTextOffBar clipped to m_rcClipOffBar. The two meet at the bar's right edge and
    // together make up m_rcInner.
    InfoRect m_rcClipOnBar;
    InfoRect m_rcClipOffBar;
    InfoColor m_clrTextOnBar = 0;
    InfoColor m_clrTextOffBar = 0;
};

// Paints a client area of nWidth x nHeight pixels for position nPos in the range
// nLower..nUpper. A position outside the range is taken at the range's nearer end; an empty
// range (nLower == nUpper) shows no bar. Negative sizes count as 0. When the pixels cannot be
// allocated the bitmap comes back empty and the rectangles still hold.
InfoProgressBarPaint PaintInfoProgressBar(int32_t nWidth, int32_t nHeight, int32_t nLower,
                                          int32_t nUpper, int32_t nPos,
                                          const InfoProgressBarColors& colors);

// Where a caption of nTextWidth x nTextHeight pixels lands when centred in rc horizontally and
// vertically on a single line (DT_CENTER | DT_VCENTER | DT_SINGLELINE). It may reach beyond rc
// when the text is larger; the caller clips.
InfoRect CenterInfoCaption(const InfoRect& rc, int32_t nTextWidth, int32_t nTextHeight);

// A caption already rasterised by the front-end's font engine: nonzero bytes are ink.
struct InfoCaptionMask {
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::vector<uint8_t> m_ink; // m_nWidth * m_nHeight bytes, row by row
};

// Draws the caption into paint's bitmap the way the control does: centred in m_rcInner, ink in
// m_rcClipOnBar in the on-bar colour, ink in m_rcClipOffBar in the off-bar colour, nothing
// outside m_rcInner. For front-ends whose text renderer yields a mask rather than drawing.
// A mask whose byte count does not match its size is not drawn.
void DrawInfoCaption(InfoProgressBarPaint& paint, const InfoCaptionMask& caption);
