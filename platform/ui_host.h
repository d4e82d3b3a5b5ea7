#pragma once

#include <cstdint>

// Message-box styles and answers, with the values the Windows front-end hands to the system.
inline constexpr uint32_t kMbOk = 0x00;
inline constexpr uint32_t kMbOkCancel = 0x01;
inline constexpr uint32_t kMbYesNo = 0x04;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbButtonMask = 0x0F;
inline constexpr uint32_t kMbIconMask = 0xF0;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// A window of the UI thread that receives messages from the update's worker thread.
class INotifyWindow {
public:
    virtual intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~INotifyWindow() = default;
};
using HNotifyWnd = INotifyWindow*;

// The user-interface host: message boxes, the quit message, and the two ways the worker
// reaches the UI thread. Implemented by each front-end (Win32 messages, the terminal loop) and
// by scripted hosts in tests.
class IUiHost {
public:
    // Shows a modal box on the UI thread and returns the answer (kIdOk, kIdCancel, kIdYes,
    // kIdNo). While it waits, messages sent or posted by the worker are still handled, as in
    // the system's nested message loops.
    virtual int ShowMessageBox(const wchar_t* pszText, uint32_t uStyle) = 0;

    // Asks the UI loop to end; the program's exit code is always 0.
    virtual void PostQuit(int nExitCode) = 0;

    // From the worker: has hWnd handle the message on the UI thread and returns its result once
    // handled. Returns 0 without handling it when the UI loop no longer runs, so a worker is
    // never left waiting for a loop that has ended.
    virtual intptr_t SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam,
                              intptr_t lParam) = 0;

    // Queues the message for the UI thread and returns at once; false when the UI loop no
    // longer runs.
    virtual bool PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~IUiHost() = default;
};
