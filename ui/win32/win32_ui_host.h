#pragma once

// The Windows user-interface host. The worker's messages travel through the shared UI message
// queue (platform/ui_message_queue.h), which keeps its promises to the worker: a send waits until
// the UI thread has handled it, and is released with 0 once the loop has ended or its run has
// been abandoned, so the worker never waits on a window that no longer listens. What the system
// adds is the wake-up: each change of the queue posts a message to the host's own message-only
// window, and whichever message loop runs on the UI thread (the dialog's, a message box's, the
// about box's) dispatches it there, where the queued messages are handled in their order.
//
// The quit is the queue's too, not WM_QUIT: the system's modal loops end at a WM_QUIT and would
// take a message box that is still to come down with them, while here every box is shown and
// the dialog's loop stops at its next turn.

#include "platform/ui_host.h"
#include "platform/ui_message_queue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CWin32UiHost final : public IUiHost {
public:
    // On the UI thread: makes the host's window there.
    CWin32UiHost();
    // Ends the host (as Shutdown) and destroys its window.
    ~CWin32UiHost();
    CWin32UiHost(const CWin32UiHost&) = delete;
    CWin32UiHost& operator=(const CWin32UiHost&) = delete;

    // Caption of every message box: the application's name.
    void SetCaption(const std::wstring& strCaption) { m_strCaption = strCaption; }
    const std::wstring& Caption() const { return m_strCaption; }
    // The window the boxes are modal to (an HWND); null: none.
    void SetOwner(void* hOwner) { m_hOwner = hOwner; }

    // IUiHost
    int ShowMessageBox(const wchar_t* pszText, uint32_t uStyle) override;
    void PostQuit(int nExitCode) override;
    intptr_t SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;
    bool PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;

    // UI thread: the dialog's loop asks to end with nResult (EndDialog).
    void RequestEnd(int nResult);
    // Whether the dialog's loop is to stop: a quit or an end was asked for, or the host ended.
    bool LoopStopRequested() const;
    // What the dialog's loop returns: the end's result, or 0 after a quit.
    int LoopResult() const;
    bool IsQuitPosted() const;

    // UI thread: the loop no longer runs. Queued messages are dropped, waiting senders are
    // released with 0, later sends and posts return at once.
    void Shutdown();
    bool HasEnded() const;

    // UI thread: handles every queued message of the worker, in order. The host's window does
    // this on each wake-up; a test may call it too.
    void DispatchQueued();

    // Called on the UI thread at the host window's wake-up once the dialog's loop is to stop (a
    // quit or an end was asked for), whichever loop runs then: a window that runs a loop of
    // its own (the about box) ends it here, so the dialog's loop gets its turn. Empty: none.
    void SetLoopStopHandler(std::function<void()> onLoopStop)
    {
        m_onLoopStop = std::move(onLoopStop);
    }
    // The host window's wake-up: the queued messages, then the stop handler when it is due.
    void OnWake();

    // The host's message-only window (an HWND), for tests.
    void* Window() const { return m_hWnd; }

private:
    void* m_hWnd = nullptr;
    void* m_hOwner = nullptr;
    std::wstring m_strCaption;
    std::function<void()> m_onLoopStop;
    CUiMessageQueue m_queue; // after m_hWnd: its wake-up posts to that window
};

// The answer a box gives when it cannot be shown: the one that changes nothing (OK for a box
// with OK alone, else Cancel or No).
int Win32UnshownBoxAnswer(uint32_t uStyle);
