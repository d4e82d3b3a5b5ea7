#include "ui/win32/win32_ui_host.h"

#include <windows.h>

namespace {

// Asks the host's window to handle the queue; any message loop of the thread delivers it.
constexpr UINT kWakeMessage = WM_APP + 0x100;
constexpr wchar_t kHostWindowClass[] = L"VqdUiHostWindow";

LRESULT CALLBACK HostWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == kWakeMessage) {
        auto* pHost = reinterpret_cast<CWin32UiHost*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (pHost != nullptr)
            pHost->OnWake();
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

HWND CreateHostWindow()
{
    const HINSTANCE hInstance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = kHostWindowClass;
    // A second host in the same process finds the class registered already.
    RegisterClassExW(&wc);
    return CreateWindowExW(0, kHostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           hInstance, nullptr);
}

} // namespace

int Win32UnshownBoxAnswer(uint32_t uStyle)
{
    switch (uStyle & kMbButtonMask) {
    case kMbOk:
        return kIdOk;
    case kMbYesNo:
        return kIdNo;
    default:
        return kIdCancel;
    }
}

CWin32UiHost::CWin32UiHost()
    : m_hWnd(CreateHostWindow()), m_queue([hWnd = static_cast<HWND>(m_hWnd)] {
          // Without a window (the system refused one) the queue is still served by every
          // message box and by the dialog's loop turning, only later.
          if (hWnd != nullptr)
              PostMessageW(hWnd, kWakeMessage, 0, 0);
      })
{
    if (m_hWnd != nullptr)
        SetWindowLongPtrW(static_cast<HWND>(m_hWnd), GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(this));
}

CWin32UiHost::~CWin32UiHost()
{
    m_queue.Shutdown();
    if (m_hWnd != nullptr) {
        SetWindowLongPtrW(static_cast<HWND>(m_hWnd), GWLP_USERDATA, 0);
        DestroyWindow(static_cast<HWND>(m_hWnd));
    }
}

int CWin32UiHost::ShowMessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    // A box without an icon of its own shows the warning icon, as the system's message boxes of
    // the dialog framework always have.
    if ((uStyle & kMbIconMask) == 0)
        uStyle |= kMbIconWarning;
    HWND hOwner = static_cast<HWND>(m_hOwner);
    if (hOwner != nullptr && !IsWindow(hOwner))
        hOwner = nullptr;
    const int nAnswer =
        MessageBoxW(hOwner, pszText != nullptr ? pszText : L"", m_strCaption.c_str(), uStyle);
    return nAnswer != 0 ? nAnswer : Win32UnshownBoxAnswer(uStyle);
}

void CWin32UiHost::PostQuit(int /*nExitCode*/)
{
    m_queue.PostQuit();
}

void CWin32UiHost::RequestEnd(int nResult)
{
    m_queue.RequestEnd(nResult);
}

bool CWin32UiHost::LoopStopRequested() const
{
    return m_queue.IsQuitPosted() || m_queue.EndResult().has_value() || m_queue.HasEnded();
}

int CWin32UiHost::LoopResult() const
{
    return m_queue.EndResult().value_or(0);
}

bool CWin32UiHost::IsQuitPosted() const
{
    return m_queue.IsQuitPosted();
}

void CWin32UiHost::Shutdown()
{
    m_queue.Shutdown();
}

bool CWin32UiHost::HasEnded() const
{
    return m_queue.HasEnded();
}

intptr_t CWin32UiHost::SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Send(hWnd, uMsg, wParam, lParam);
}

bool CWin32UiHost::PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Post(hWnd, uMsg, wParam, lParam);
}

void CWin32UiHost::DispatchQueued()
{
    // A handler may run a message box, whose loop comes back here for the messages behind this
    // one: each is taken once, and they are handled in the order they came.
    CUiMessageQueue::CEvent ev;
    while (m_queue.Take(ev, /*bStopAtQuit=*/false) == CUiMessageQueue::ETake::kEvent)
        m_queue.Dispatch(ev);
}

void CWin32UiHost::OnWake()
{
    DispatchQueued();
    if (m_onLoopStop && LoopStopRequested())
        m_onLoopStop();
}
