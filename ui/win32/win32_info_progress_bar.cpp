/*
 * Takes over an existing progress-bar window and paints it itself. Paint reads the control's
 * range, position and client size and hands them, with the colours, to PaintInfoProgressBar; it
 * copies the returned portable pixels into an off-screen 32-bit bitmap, draws the caption over it
 * twice, once per clip region, and copies the result to the target in one BitBlt. Attach stores
 * the object under a window property and installs SubclassProc, which finds the object through
 * that property and forwards to HandleMessage. Detach undoes both and frees the font copy; it runs
 * on WM_NCDESTROY and in the destructor.
 */
#include "ui/win32/win32_info_progress_bar.h"

#include "ui/win32/win32_dib.h"

#include <windows.h>

// After windows.h, which it builds on.
#include <commctrl.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

// Attach stores the object under this name, refuses a window that already has it, and SubclassProc
// reads it back for each message.
constexpr wchar_t kInstanceProperty[] = L"VqdInfoProgressBar";

struct GdiObjectDeleter {
    void operator()(void* h) const
    {
        if (h != nullptr)
            DeleteObject(static_cast<HGDIOBJ>(h));
    }
};
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

struct DcDeleter {
    void operator()(HDC hDC) const
    {
        if (hDC != nullptr)
            DeleteDC(hDC);
    }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// Selects an object into a DC for the scope's lifetime.
class CSelectObject {
public:
    // With a null hObject nothing is selected, so the destructor restores nothing; a failed select
    // (HGDI_ERROR) is not restored either.
    CSelectObject(HDC hDC, HGDIOBJ hObject)
        : m_hDC(hDC), m_hPrevious(hObject != nullptr ? SelectObject(hDC, hObject) : nullptr)
    {}
    ~CSelectObject()
    {
        if (m_hPrevious != nullptr && m_hPrevious != HGDI_ERROR)
            SelectObject(m_hDC, m_hPrevious);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_hDC;
    HGDIOBJ m_hPrevious;
};

// The system colour is converted with a plain cast, so InfoColor keeps the COLORREF byte layout;
// Paint casts it back the same way for SetTextColor.
InfoColor SysColor(int nIndex)
{
    return static_cast<InfoColor>(GetSysColor(nIndex));
}

RECT ToRect(const InfoRect& rc)
{
    return RECT{rc.left, rc.top, rc.right, rc.bottom};
}

// The reported length is only an upper bound, so the text is cut to the count actually copied:
// length 5 gives a 6-character buffer, and 5 copied leaves "abcde". A failed copy gives an empty
// string.
std::wstring WindowText(HWND hWnd)
{
    const int nLength = GetWindowTextLengthW(hWnd);
    if (nLength <= 0)
        return {};
    std::wstring text(static_cast<size_t>(nLength) + 1, L'\0');
    const int nCopied = GetWindowTextW(hWnd, text.data(), nLength + 1);
    text.resize(static_cast<size_t>(nCopied > 0 ? nCopied : 0));
    return text;
}

LRESULT CALLBACK SubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Without the property there is no object to forward to, and the message gets the default
    // handling.
    auto* pBar = static_cast<CWin32InfoProgressBar*>(GetPropW(hWnd, kInstanceProperty));
    if (pBar == nullptr)
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    return static_cast<LRESULT>(
        pBar->HandleMessage(uMsg, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam)));
}

} // namespace

// m_clrFace is left unset, so Colors reads COLOR_BTNFACE afresh on every paint, while the other
// three colours are fixed at construction.
CWin32InfoProgressBar::CWin32InfoProgressBar()
    : m_clrTextOnBar(SysColor(COLOR_HIGHLIGHTTEXT)), m_clrTextOffBar(SysColor(COLOR_WINDOWTEXT)),
      m_clrBar(SysColor(COLOR_HIGHLIGHT))
{}

CWin32InfoProgressBar::CWin32InfoProgressBar(const InfoProgressBarColors& colors)
    : m_clrTextOnBar(colors.m_clrTextOnBar), m_clrTextOffBar(colors.m_clrTextOffBar),
      m_clrBar(colors.m_clrBar), m_clrFace(colors.m_clrFace)
{}

CWin32InfoProgressBar::~CWin32InfoProgressBar()
{
    Detach();
}

// Fails when this object already holds a window, when the handle is null or not a window, or when
// another bar has already taken it.
bool CWin32InfoProgressBar::Attach(void* hWindow)
{
    const HWND hWnd = static_cast<HWND>(hWindow);
    if (m_hWnd != nullptr || hWnd == nullptr || !IsWindow(hWnd) ||
        GetPropW(hWnd, kInstanceProperty) != nullptr)
        return false;

    SetWindowTextW(hWnd, L"");
    // The caption keeps the font the control had when it was taken over (the dialog's), as a
    // copy of its own.
    if (const auto hFont = reinterpret_cast<HFONT>(SendMessageW(hWnd, WM_GETFONT, 0, 0))) {
        LOGFONTW lf = {};
        if (GetObjectW(hFont, sizeof(lf), &lf) == sizeof(lf))
            m_hFont = CreateFontIndirectW(&lf);
    }

    // The property is set before the window procedure is swapped, so the first message reaching
    // SubclassProc already finds the object. On failure the font copy made above stays until
    // Detach.
    if (!SetPropW(hWnd, kInstanceProperty, this))
        return false;
    m_hWnd = hWnd;
    m_pfnPrevious = reinterpret_cast<void*>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    // Repaints in the new style without erasing, since WM_ERASEBKGND is swallowed anyway.
    InvalidateRect(hWnd, nullptr, FALSE);
    return true;
}

void CWin32InfoProgressBar::Detach()
{
    const HWND hWnd = static_cast<HWND>(m_hWnd);
    if (hWnd != nullptr) {
        if (IsWindow(hWnd)) {
            // The old procedure goes back before the property is removed, so no message reaches
            // SubclassProc without its object.
            SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnPrevious));
            RemovePropW(hWnd, kInstanceProperty);
            InvalidateRect(hWnd, nullptr, TRUE);
        }
        m_hWnd = nullptr;
        m_pfnPrevious = nullptr;
    }
    // The font is freed whether or not a window is attached, which also covers an Attach that
    // failed after copying it.
    if (m_hFont != nullptr) {
        DeleteObject(static_cast<HGDIOBJ>(m_hFont));
        m_hFont = nullptr;
    }
}

InfoProgressBarColors CWin32InfoProgressBar::Colors() const
{
    return InfoProgressBarColors{m_clrFace.value_or(SysColor(COLOR_BTNFACE)), m_clrBar,
                                 m_clrTextOnBar, m_clrTextOffBar};
}

intptr_t CWin32InfoProgressBar::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    const HWND hWnd = static_cast<HWND>(m_hWnd);
    // The previous procedure is read before the switch because WM_NCDESTROY clears it in Detach
    // and still has to chain to it.
    const auto pfnPrevious = reinterpret_cast<WNDPROC>(m_pfnPrevious);
    switch (uMsg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (HDC hDC = BeginPaint(hWnd, &ps)) {
            Paint(hDC);
            EndPaint(hWnd, &ps);
        }
        return 0;
    }
    // Paints into the device context passed in wParam rather than the window's own.
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        // Every pixel is painted from the off-screen bitmap; erasing first would only flicker.
        return 1;
    case WM_SETTEXT: {
        // The caption changes without the position at times; the control would not repaint.
        const LRESULT nResult = CallWindowProcW(pfnPrevious, hWnd, uMsg, wParam, lParam);
        InvalidateRect(hWnd, nullptr, FALSE);
        return nResult;
    }
    case WM_NCDESTROY: {
        Detach();
        return CallWindowProcW(pfnPrevious, hWnd, uMsg, wParam, lParam);
    }
    default:
        return CallWindowProcW(pfnPrevious, hWnd, uMsg, wParam, lParam);
    }
}

void CWin32InfoProgressBar::Paint(void* hTarget) const
{
    const HWND hWnd = static_cast<HWND>(m_hWnd);
    const HDC hDC = static_cast<HDC>(hTarget);
    if (hWnd == nullptr || hDC == nullptr)
        return;

    RECT rcClient = {};
    GetClientRect(hWnd, &rcClient);
    const int32_t nWidth = rcClient.right - rcClient.left;
    const int32_t nHeight = rcClient.bottom - rcClient.top;
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // FALSE asks for the range as a pair, filling both ends of the PBRANGE.
    PBRANGE range = {};
    SendMessageW(hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const auto nPos = static_cast<int32_t>(SendMessageW(hWnd, PBM_GETPOS, 0, 0));

    const InfoProgressBarPaint paint =
        PaintInfoProgressBar(nWidth, nHeight, range.iLow, range.iHigh, nPos, Colors());
    // Nothing is drawn at all for an empty result, not even the background.
    if (paint.m_bitmap.IsEmpty())
        return;

    // The off-screen bitmap: 32 bits per pixel, top row first, filled from the portable pixels.
    const BITMAPINFO bi = Win32TopDown32BitInfo(nWidth, nHeight);
    void* pvBits = nullptr;
    const UniqueGdiObject bitmap(CreateDIBSection(hDC, &bi, DIB_RGB_COLORS, &pvBits, nullptr, 0));
    const UniqueDc memDC(CreateCompatibleDC(hDC));
    if (!bitmap || !memDC || pvBits == nullptr)
        return;
    auto* pBits = static_cast<uint32_t*>(pvBits);
    const InfoColor* pPixels = paint.m_bitmap.Pixels();
    // The portable bitmap and the DIB share the same row-major order, so pixel i maps straight
    // across: at width 100, pixel (3, 2) is index 203 in both.
    const size_t nPixels = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    for (size_t i = 0; i < nPixels; ++i)
        pBits[i] = InfoColorToXrgb(pPixels[i]);
    // The bits were written directly in memory; the flush completes pending GDI work before GDI
    // draws on this bitmap.
    GdiFlush();

    {
        const CSelectObject selectBitmap(memDC.get(), bitmap.get());
        const std::wstring strCaption = WindowText(hWnd);
        if (!strCaption.empty()) {
            // Falls back to whatever font the control reports when no copy could be made at
            // Attach.
            HGDIOBJ hFont = static_cast<HGDIOBJ>(m_hFont);
            if (hFont == nullptr)
                hFont = reinterpret_cast<HGDIOBJ>(SendMessageW(hWnd, WM_GETFONT, 0, 0));
            const CSelectObject selectFont(memDC.get(), hFont);
            SetBkMode(memDC.get(), TRANSPARENT);
            // The same caption at the same place twice; each drawing shows only inside its
            // region, so the colour changes exactly at the bar's right edge.
            const struct {
                const InfoRect& rcClip;
                InfoColor clr;
            } passes[] = {{paint.m_rcClipOnBar, paint.m_clrTextOnBar},
                          {paint.m_rcClipOffBar, paint.m_clrTextOffBar}};
            for (const auto& pass : passes) {
                // An empty region means the caption lies wholly on one side of the bar's edge, so
                // that pass is skipped.
                if (pass.rcClip.IsEmpty())
                    continue;
                const UniqueGdiObject region(CreateRectRgn(pass.rcClip.left, pass.rcClip.top,
                                                           pass.rcClip.right, pass.rcClip.bottom));
                if (!region)
                    continue;
                SelectClipRgn(memDC.get(), static_cast<HRGN>(region.get()));
                SetTextColor(memDC.get(), static_cast<COLORREF>(pass.clr));
                RECT rcText = ToRect(paint.m_rcInner);
                DrawTextW(memDC.get(), strCaption.c_str(), -1, &rcText,
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
            // Clipping is cleared before the scope ends, and with it the font and bitmap
            // selections.
            SelectClipRgn(memDC.get(), nullptr);
        }
        // The whole client area goes to the target in one copy, so the window never shows a
        // half-drawn bar.
        BitBlt(hDC, 0, 0, nWidth, nHeight, memDC.get(), 0, 0, SRCCOPY);
    }
}
