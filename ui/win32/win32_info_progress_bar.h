#pragma once

// The dialog's captioned progress bar on Windows: the standard progress control keeps its range
// and position, and this paints it. The pixels of the face, the margin and the shaded bar come
// from the portable painting (app/info_progress_bar.h); the caption (the control's window text)
// is drawn over them with the control's font, twice, once clipped to the bar in the on-bar
// colour and once clipped to the rest in the off-bar colour. Everything is composed in an
// off-screen bitmap and copied to the screen at once, so the bar does not flicker when the
// dialog repaints it after every progress report.

#include "app/info_progress_bar.h"

#include <optional>

class CWin32InfoProgressBar {
public:
    // The bar, caption and text colours are the system's, read now; the face colour is read at
    // every paint.
    CWin32InfoProgressBar();
    // Fixed colours, face included; for tests.
    explicit CWin32InfoProgressBar(const InfoProgressBarColors& colors);
    ~CWin32InfoProgressBar();
    CWin32InfoProgressBar(const CWin32InfoProgressBar&) = delete;
    CWin32InfoProgressBar& operator=(const CWin32InfoProgressBar&) = delete;

    // Takes over the painting of an existing progress control (an HWND): empties its text, so
    // no caption shows before the owner sets one, and keeps a copy of its font for the caption.
    // False when it cannot (no window, or one taken over already).
    bool Attach(void* hWnd);
    // Gives the control its own painting back; also done when the control is destroyed.
    void Detach();
    void* Window() const { return m_hWnd; }

    // Composes the control as it shows on screen and copies it to hDC (an HDC) at (0, 0).
    void Paint(void* hDC) const;

    // The window procedure of the taken-over control; public for the subclass's trampoline.
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam);

private:
    InfoProgressBarColors Colors() const;

    void* m_hWnd = nullptr;
    void* m_pfnPrevious = nullptr; // the control's own window procedure
    void* m_hFont = nullptr;       // the copy of the control's font; owned
    InfoColor m_clrTextOnBar;
    InfoColor m_clrTextOffBar;
    InfoColor m_clrBar;
    std::optional<InfoColor> m_clrFace; // empty: the system's, at each paint
};
