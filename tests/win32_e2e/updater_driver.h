#pragma once

// Drives the shipped vqd-display-fw-updater.exe from outside, as a user would: starts it, finds
// its windows, reads the update dialog's controls by their ids, reads and answers message boxes,
// presses buttons, opens the system menu's about box and sends device changes. Every wait has a
// bound; a program still running at the end is ended.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// A message box of the program as the user sees it.
struct CBoxSeen {
    HWND hWnd = nullptr;
    std::wstring strCaption;
    std::wstring strText;
    std::vector<int> buttons; // ids of its push buttons (IDOK, IDCANCEL, IDYES, IDNO), in order
    int nDefaultId = 0;       // the button Enter presses
    // The icon's kind as MB_ICON... (0x10 error, 0x30 warning, 0x40 information), 0 without.
    uint32_t uIcon = 0;
};

class CUpdaterProcess {
public:
    CUpdaterProcess() = default;
    ~CUpdaterProcess();
    CUpdaterProcess(const CUpdaterProcess&) = delete;
    CUpdaterProcess& operator=(const CUpdaterProcess&) = delete;

    // Starts the program in strWorkDir (the current directory when empty).
    bool Start(const std::wstring& strExe, const std::wstring& strWorkDir = {});

    // The next message box of the program that the driver has not answered yet, once it shows.
    std::optional<CBoxSeen> WaitForBox(std::chrono::milliseconds timeout = 30s);
    // Presses one of its buttons; false when the box has none with that id.
    bool Answer(const CBoxSeen& box, int nButtonId);

    // The update dialog once it shows (visible, with the Update button), or null.
    HWND WaitForDialog(std::chrono::milliseconds timeout = 30s);
    HWND Dialog() const { return m_hDialog; }
    // A window of the program with this caption, once it shows (the about box), or null.
    HWND WaitForWindow(const std::wstring& strCaption, std::chrono::milliseconds timeout = 30s);

    std::wstring ControlText(int nID) const;
    bool IsControlEnabled(int nID) const;
    int ComboCount(int nID) const;
    int ComboCurSel(int nID) const;
    int ProgressPos() const;
    // Waits until the progress bar's position satisfies pred or a box shows, whichever first;
    // the position then, or nothing after the time-out.
    template <typename Pred>
    std::optional<int> WaitForProgress(Pred pred, std::chrono::milliseconds timeout = 120s);

    // A device change as the system reports one, without waiting for the dialog to handle it
    // (its handling may show a box that the driver must then answer).
    void SendDeviceChange();
    // A click on a button of the dialog (BM_CLICK, not waited for).
    void Click(int nID);
    // A command of the dialog's system menu (WM_SYSCOMMAND, not waited for).
    void SystemCommand(UINT nCommand);
    // A close from the frame (WM_CLOSE, not waited for).
    void Close();

    // The exit code once the program has ended, or nothing after the time-out.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout = 30s);
    bool HasExited() const;
    // Ends the program without asking it.
    void Kill();

    DWORD ProcessId() const { return m_pi.dwProcessId; }

private:
    std::vector<HWND> TopLevelWindows() const;
    bool IsAnsweredBox(HWND hWnd) const;

    PROCESS_INFORMATION m_pi = {};
    HWND m_hDialog = nullptr;
    std::vector<HWND> m_answered; // boxes pressed but perhaps not yet gone
};

// Polls pred every 20 ms until it holds or the time-out passes.
template <typename Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Sleep(20);
    }
}

template <typename Pred>
std::optional<int> CUpdaterProcess::WaitForProgress(Pred pred, std::chrono::milliseconds timeout)
{
    std::optional<int> nPos;
    WaitUntil(
        [&] {
            const int n = ProgressPos();
            if (pred(n)) {
                nPos = n;
                return true;
            }
            return HasExited();
        },
        timeout);
    return nPos;
}

// The folder of the build's programs as Windows sees it (VQD_BIN_DIR), with a trailing
// backslash; empty when the test runs without it.
std::wstring BinDir();
