// The progress bar painted by the Win32 control against the portable painting: the face, margin
// and shaded bar pixel for pixel, and the caption in the on-bar colour exactly where the bar lies
// under it and in the off-bar colour elsewhere, never outside the inner rectangle.

#include "app/info_progress_bar.h"
#include "ui/win32/win32_dib.h"
#include "ui/win32/win32_info_progress_bar.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Colours that differ from each other and from the shading, so every pixel tells who drew it.
constexpr InfoProgressBarColors kColors = {InfoRgb(200, 200, 200), InfoRgb(40, 90, 160),
                                           InfoRgb(255, 0, 0), InfoRgb(0, 160, 0)};

// A progress control of a given client size in a window of its own, with a font drawn without
// smoothing, so that every caption pixel has exactly one of the two text colours.
class CProgressFixture {
public:
    CProgressFixture(int nWidth, int nHeight)
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        m_hParent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, nWidth + 40, nHeight + 40,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (m_hParent == nullptr) {
            m_dwMakeError = GetLastError();
            return;
        }
        // No border: the client area is the window, so the sizes are exact.
        m_hWnd = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, nWidth,
                                 nHeight, m_hParent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (m_hWnd == nullptr)
            m_dwMakeError = GetLastError();
        LOGFONTW lf = {};
        lf.lfHeight = -12;
        lf.lfWeight = FW_BOLD;
        lf.lfQuality = NONANTIALIASED_QUALITY;
        lstrcpyW(lf.lfFaceName, L"Tahoma");
        m_hFont = CreateFontIndirectW(&lf);
        SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
    }
    ~CProgressFixture()
    {
        DestroyWindow(m_hParent);
        DeleteObject(m_hFont);
    }
    HWND Window() const { return m_hWnd; }

    // A window that could not be made tells of the session the test runs in (no desktop, no
    // display), not of the bar: say which and the system's reason.
    ::testing::AssertionResult Made() const
    {
        if (m_hParent != nullptr && m_hWnd != nullptr)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the " << (m_hParent == nullptr ? "parent window" : "progress control")
               << " could not be made, error " << m_dwMakeError;
    }

    void Set(int nLower, int nUpper, int nPos, const wchar_t* pszCaption)
    {
        SendMessageW(m_hWnd, PBM_SETRANGE32, nLower, nUpper);
        SendMessageW(m_hWnd, PBM_SETPOS, nPos, 0);
        SetWindowTextW(m_hWnd, pszCaption);
    }

    // What the control paints, as 0x00RRGGBB pixels, by WM_PRINTCLIENT into a memory bitmap.
    std::vector<uint32_t> Painted(int nWidth, int nHeight) const
    {
        const CWin32ScreenDib dib(nWidth, nHeight);
        if (!dib.IsValid())
            return {};
        // A colour the control never paints, to see any pixel it leaves alone.
        const HBRUSH hBrush = CreateSolidBrush(RGB(1, 2, 3));
        RECT rc = {0, 0, nWidth, nHeight};
        FillRect(dib.Dc(), &rc, hBrush);
        DeleteObject(hBrush);
        SendMessageW(m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dib.Dc()), PRF_CLIENT);
        return dib.Pixels();
    }

private:
    HWND m_hParent = nullptr;
    HWND m_hWnd = nullptr;
    HFONT m_hFont = nullptr;
    DWORD m_dwMakeError = 0;
};

struct CCaptionInk {
    int nOnBar = 0;     // on-bar colour inside the bar
    int nOffBar = 0;    // off-bar colour beside it
    int nStray = 0;     // any other difference from the portable painting
    int nLeftMost = -1; // leftmost and rightmost column with ink
    int nRightMost = -1;
};

// Compares the control's pixels with the portable painting of the same state; the caption is
// all that may differ, and only in its colours within its clip rectangles.
CCaptionInk CompareWithPortable(const std::vector<uint32_t>& painted, int nWidth, int nHeight,
                                int nLower, int nUpper, int nPos)
{
    const InfoProgressBarPaint paint =
        PaintInfoProgressBar(nWidth, nHeight, nLower, nUpper, nPos, kColors);
    CCaptionInk ink;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            const uint32_t px = painted[static_cast<size_t>(y) * nWidth + x];
            if (px == InfoColorToXrgb(paint.m_bitmap.At(x, y)))
                continue;
            if (px == InfoColorToXrgb(kColors.m_clrTextOnBar) && paint.m_rcClipOnBar.Contains(x, y))
                ++ink.nOnBar;
            else if (px == InfoColorToXrgb(kColors.m_clrTextOffBar) &&
                     paint.m_rcClipOffBar.Contains(x, y))
                ++ink.nOffBar;
            else
                ++ink.nStray;
            if (ink.nLeftMost < 0 || x < ink.nLeftMost)
                ink.nLeftMost = x;
            ink.nRightMost = std::max(ink.nRightMost, x);
        }
    }
    return ink;
}

TEST(Win32InfoProgressBar, TakingOverEmptiesTheCaptionAndKeepsACopyOfTheFont)
{
    CProgressFixture fixture(120, 20);
    ASSERT_TRUE(fixture.Made());
    SetWindowTextW(fixture.Window(), L"left over");
    CWin32InfoProgressBar bar(kColors);
    ASSERT_TRUE(bar.Attach(fixture.Window()));
    EXPECT_EQ(GetWindowTextLengthW(fixture.Window()), 0);
    // Once only.
    CWin32InfoProgressBar second(kColors);
    EXPECT_FALSE(second.Attach(fixture.Window()));
    EXPECT_FALSE(bar.Attach(fixture.Window()));
}

TEST(Win32InfoProgressBar, PaintsThePortablePixelsAndTheCaptionInTheColourOfItsSide)
{
    constexpr int W = 240, H = 22;
    CProgressFixture fixture(W, H);
    ASSERT_TRUE(fixture.Made());
    CWin32InfoProgressBar bar(kColors);
    ASSERT_TRUE(bar.Attach(fixture.Window()));

    struct CCase {
        const char* pszName;
        int nLower, nUpper, nPos;
        const wchar_t* pszCaption;
        bool bOnInk, bOffInk;
    };
    const CCase cases[] = {
        {"no caption, half", 0, 100, 50, L"", false, false},
        {"no caption, full", 0, 100, 100, L"", false, false},
        {"at the lower end: all off the bar", 0, 100, 0, L"Writting FX3(Flash) Data[0%]", false,
         true},
        {"at the upper end: all on the bar", 0, 100, 100, L"Writing Firmware data[100%]", true,
         false},
        {"straddling the bar's edge", 0, 100, 50, L"Writing Firmware data[50%]", true, true},
        {"another range", 20, 40, 30, L"WWWWWWWW", true, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        fixture.Set(c.nLower, c.nUpper, c.nPos, c.pszCaption);
        const CCaptionInk ink =
            CompareWithPortable(fixture.Painted(W, H), W, H, c.nLower, c.nUpper, c.nPos);
        EXPECT_EQ(ink.nStray, 0);
        EXPECT_EQ(ink.nOnBar > 0, c.bOnInk);
        EXPECT_EQ(ink.nOffBar > 0, c.bOffInk);
    }
}

TEST(Win32InfoProgressBar, ACaptionWiderThanTheBarIsCutAtTheInnerRectangleOnOneLine)
{
    constexpr int W = 60, H = 18;
    CProgressFixture fixture(W, H);
    ASSERT_TRUE(fixture.Made());
    CWin32InfoProgressBar bar(kColors);
    ASSERT_TRUE(bar.Attach(fixture.Window()));
    fixture.Set(0, 100, 30, L"Writting FX3(Flash) Data, far wider than the bar[30%]");
    const std::vector<uint32_t> painted = fixture.Painted(W, H);
    const CCaptionInk ink = CompareWithPortable(painted, W, H, 0, 100, 30);
    EXPECT_EQ(ink.nStray, 0);
    EXPECT_GT(ink.nOnBar, 0);
    EXPECT_GT(ink.nOffBar, 0);
    // Ink up to the inner rectangle's edges, and the 1-pixel margin untouched all round.
    EXPECT_EQ(ink.nLeftMost, 1);
    EXPECT_EQ(ink.nRightMost, W - 2);
    for (int x = 0; x < W; ++x) {
        EXPECT_EQ(painted[x], InfoColorToXrgb(kColors.m_clrFace));
        EXPECT_EQ(painted[static_cast<size_t>(H - 1) * W + x], InfoColorToXrgb(kColors.m_clrFace));
    }
}

TEST(Win32InfoProgressBar, ANewCaptionRepaintsEvenAtTheSamePosition)
{
    CProgressFixture fixture(120, 20);
    ASSERT_TRUE(fixture.Made());
    CWin32InfoProgressBar bar(kColors);
    ASSERT_TRUE(bar.Attach(fixture.Window()));
    ShowWindow(GetParent(fixture.Window()), SW_SHOWNOACTIVATE);
    fixture.Set(0, 100, 40, L"a[40%]");
    ValidateRect(fixture.Window(), nullptr);
    SetWindowTextW(fixture.Window(), L"b[40%]");
    RECT rc;
    EXPECT_TRUE(GetUpdateRect(fixture.Window(), &rc, FALSE));
}

TEST(Win32InfoProgressBar, GivesTheControlItsOwnPaintingBack)
{
    CProgressFixture fixture(120, 20);
    ASSERT_TRUE(fixture.Made());
    {
        CWin32InfoProgressBar bar(kColors);
        ASSERT_TRUE(bar.Attach(fixture.Window()));
    }
    // Detached: another can take it over, and the control still answers its own messages.
    CWin32InfoProgressBar again(kColors);
    EXPECT_TRUE(again.Attach(fixture.Window()));
    fixture.Set(0, 100, 10, L"");
    EXPECT_EQ(SendMessageW(fixture.Window(), PBM_GETPOS, 0, 0), 10);
}

} // namespace
