#pragma once

// Drives the shipped vqd-display-fw-updater.exe from outside, as a user would: starts it, finds
// its windows, reads the update dialog's controls by their ids, reads and answers message boxes,
// presses buttons, opens the system menu's about box and sends device changes. Every wait has a
// bound; a program still running at the end is ended.

#include <windows.h>

#include <chrono>
#include <cstdint>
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
    // strArgs: the program's command line after its name.
    bool Start(const std::wstring& strExe, const std::wstring& strWorkDir = {},
               const std::wstring& strArgs = {});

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
    // The progress bar's window text: the caption it draws ("Writing Firmware data[42%]").
    std::wstring ProgressText() const;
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
    // The program's visible top-level windows of any kind (a dialog, a box, anything else).
    size_t VisibleWindowCount() const;

    // A picture of the X screen the program shows its windows on, taken from outside Wine by
    // ImageMagick's import (VQD_IMPORT, a path of the build machine) into strPng (a path of the
    // build machine), cut to the dialog's window when bDialogOnly. Empty when it was taken, else
    // what went wrong.
    std::wstring Screenshot(const std::string& strPng, bool bDialogOnly) const;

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

// An environment variable of the driver, empty when it is not set.
std::wstring EnvironmentVariable(const wchar_t* pszName);

// What the progress bar showed at one moment: its caption and its position.
struct CProgressSeen {
    std::wstring strCaption;
    int nPos = -1;
    bool operator==(const CProgressSeen&) const = default;
};

// Watches the update dialog's progress bar as fast as the program answers, recording each
// change, until the program shows a message box that the driver has not answered (returned)
// or ends or the time runs out (nothing).
std::optional<CBoxSeen> WatchProgressUntilBox(CUpdaterProcess& updater,
                                              std::vector<CProgressSeen>& seen,
                                              std::chrono::milliseconds timeout = 120s);

// The bytes of a resource of type FPGARBF_FILES in a program's file, read as data; empty when
// it has none.
std::vector<uint8_t> ProgramResource(const std::wstring& strExe, uint16_t wId);
// A whole file; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& strPath);
