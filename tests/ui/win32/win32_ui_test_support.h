#pragma once

// What the Win32 user-interface tests share: the dialog events recorded, a box answered from
// another thread, and text of windows.

#include "app/dialog_view.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Every user action, device change and timer the view hands to the dialog's logic, in order.
class CRecordingEvents final : public IDialogEvents {
public:
    std::vector<std::string> calls;
    std::atomic<int> nDeviceChanges{0};
    // Called for Esc; a test ends the loop from here.
    std::function<void()> onCancel;
    // Called for a system command and for a device change, after they are recorded.
    std::function<void(uint32_t)> onSysCommand;
    std::function<void()> onDeviceChange;

    void OnBnClickedUpdate() override { calls.push_back("update"); }
    void OnCbnSelchangeDevice() override { calls.push_back("device-sel"); }
    void OnCbnSelchangePackage() override { calls.push_back("package-sel"); }
    void OnClose() override { calls.push_back("close"); }
    void OnOK() override { calls.push_back("ok"); }
    void OnCancel() override
    {
        calls.push_back("cancel");
        if (onCancel)
            onCancel();
    }
    void OnSysCommand(uint32_t nID) override
    {
        calls.push_back("syscommand " + std::to_string(nID));
        if (onSysCommand)
            onSysCommand(nID);
    }
    bool OnDeviceChange() override
    {
        calls.push_back("device-change");
        ++nDeviceChanges;
        if (onDeviceChange)
            onDeviceChange();
        return true;
    }
    std::atomic<int> nTimers{0};
    std::function<void(uint32_t)> onTimer;
    void OnTimer(uint32_t nIDEvent) override
    {
        calls.push_back("timer " + std::to_string(nIDEvent));
        ++nTimers;
        if (onTimer)
            onTimer(nIDEvent);
    }
};

inline std::wstring WindowTextOf(HWND hWnd)
{
    wchar_t sz[1024] = {};
    GetWindowTextW(hWnd, sz, 1024);
    return sz;
}

// Polls pred every 10 ms for up to 20 seconds.
template <typename Pred>
bool WaitUntilFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Sleep(10);
    }
    return true;
}

// A top-level window of this process with the given caption, once it shows; null after the
// time-out.
struct COwnWindowSearch {
    const std::wstring* pCaption;
    HWND hFound;
};

// A named CALLBACK function, not a lambda: on 32-bit Windows the callback must be __stdcall.
inline BOOL CALLBACK FindOwnWindowProc(HWND hWnd, LPARAM lParam)
{
    auto& c = *reinterpret_cast<COwnWindowSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hWnd) &&
        WindowTextOf(hWnd) == *c.pCaption) {
        c.hFound = hWnd;
        return FALSE;
    }
    return TRUE;
}

inline HWND WaitForOwnWindow(const std::wstring& strCaption,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        COwnWindowSearch ctx{&strCaption, nullptr};
        EnumWindows(FindOwnWindowProc, reinterpret_cast<LPARAM>(&ctx));
        if (ctx.hFound != nullptr)
            return ctx.hFound;
        Sleep(20);
    }
    return nullptr;
}

// On a thread of its own: waits for the box captioned strCaption, runs whileUp with it shown,
// then presses nButton. Joined by the destructor.
class CBoxAnswerer {
public:
    CBoxAnswerer(std::wstring strCaption, int nButton, std::function<void(HWND)> whileUp = {})
        : m_thread([=, this] {
              const HWND hBox = WaitForOwnWindow(strCaption);
              m_bFound = hBox != nullptr;
              if (hBox == nullptr)
                  return;
              if (whileUp)
                  whileUp(hBox);
              PostMessageW(hBox, WM_COMMAND, MAKEWPARAM(nButton, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(hBox, nButton)));
          })
    {}
    ~CBoxAnswerer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Found()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_bFound;
    }

private:
    std::atomic<bool> m_bFound{false};
    std::thread m_thread;
};
