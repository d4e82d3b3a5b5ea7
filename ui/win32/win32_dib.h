#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A device-independent bitmap of 32 bits per pixel (0x00RRGGBB in the low bytes), top row first,
// so that pixel (x, y) is at index y * width + x: the layout the progress bar paints into and
// the tests read back.
inline BITMAPINFO Win32TopDown32BitInfo(int nWidth, int nHeight)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = nWidth;
    bi.bmiHeader.biHeight = -nHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// A memory device context compatible with the screen, with such a bitmap selected into it, to
// draw into or copy the screen into and read back; all of it is released with the object.
class CWin32ScreenDib {
public:
    CWin32ScreenDib(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight)
    {
        m_hScreen = GetDC(nullptr);
        m_hMem = CreateCompatibleDC(m_hScreen);
        const BITMAPINFO bi = Win32TopDown32BitInfo(nWidth, nHeight);
        m_hBitmap = CreateDIBSection(m_hScreen, &bi, DIB_RGB_COLORS, &m_pvBits, nullptr, 0);
        if (m_hMem != nullptr && m_hBitmap != nullptr)
            m_hOld = SelectObject(m_hMem, m_hBitmap);
    }
    ~CWin32ScreenDib()
    {
        if (m_hOld != nullptr)
            SelectObject(m_hMem, m_hOld);
        if (m_hBitmap != nullptr)
            DeleteObject(m_hBitmap);
        if (m_hMem != nullptr)
            DeleteDC(m_hMem);
        if (m_hScreen != nullptr)
            ReleaseDC(nullptr, m_hScreen);
    }
    CWin32ScreenDib(const CWin32ScreenDib&) = delete;
    CWin32ScreenDib& operator=(const CWin32ScreenDib&) = delete;

    bool IsValid() const { return m_hOld != nullptr && m_pvBits != nullptr; }
    HDC Dc() const { return m_hMem; }
    HDC Screen() const { return m_hScreen; }

    // The pixels as drawn so far, each 0x00RRGGBB; empty when the bitmap could not be made.
    std::vector<uint32_t> Pixels() const
    {
        if (!IsValid())
            return {};
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(m_pvBits);
        std::vector<uint32_t> pixels(p, p + static_cast<size_t>(m_nWidth) * m_nHeight);
        for (uint32_t& px : pixels)
            px &= 0x00FFFFFF;
        return pixels;
    }

private:
    int m_nWidth;
    int m_nHeight;
    HDC m_hScreen = nullptr;
    HDC m_hMem = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
    void* m_pvBits = nullptr;
};
