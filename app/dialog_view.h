#pragma once

// The update dialog's window as its logic sees it: the controls of the dialog template, the
// message boxes and the end of the dialog. Each front-end (Win32 dialog, terminal, scripted
// tests) implements it; the logic never touches a toolkit itself.

#include <cstdint>
#include <string>

// Resource and command identifiers of the dialog, with the values of its template.
inline constexpr int IDD_UPDATER_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr uint32_t IDM_ABOUTBOX = 0x0010;
inline constexpr int IDC_COMBO_DEVICE = 1000;
inline constexpr int IDC_BUTTON_UPDATE = 1001;
inline constexpr int IDC_PROGRESS = 1005;
inline constexpr int IDC_STATIC_VERSION = 1008;
inline constexpr int IDC_STATIC_UPDATE_TO = 1012;
inline constexpr int IDC_COMBO_PACKAGE = 1015;

inline constexpr int IDD_ABOUTBOX = 100;

// The framework's standard Help command (F1 asks for it as well).
inline constexpr uint32_t ID_HELP = 0xE146;

// The only entry of the string table (IDS_ABOUTBOX): the system-menu item that opens the about
// box. Front-ends without resources of their own carry it as this text.
inline constexpr const wchar_t* kAboutBoxMenuText = L"About vqd_display_updater...";

// The handlers a front-end calls when the user acts on the dialog. The logic decides what each
// does; in particular none of them ends the dialog while an update runs.
class IDialogEvents {
public:
    virtual void OnBnClickedUpdate() = 0;     // Update button (control 1001)
    virtual void OnCbnSelchangeDevice() = 0;  // device list selection changed (control 1000)
    virtual void OnCbnSelchangePackage() = 0; // package list selection changed (control 1015)
    virtual void OnClose() = 0;               // close box, Alt+F4, system-menu Close
    virtual void OnOK() = 0;                  // Enter
    virtual void OnCancel() = 0;              // Esc
    virtual void OnSysCommand(uint32_t nID) = 0;
    virtual bool OnDeviceChange() = 0; // any device change the system reports
    // A timer of the dialog's window (IDialogView::SetTimer) has run out.
    virtual void OnTimer(uint32_t /*nIDEvent*/) {}

protected:
    ~IDialogEvents() = default;
};

// What the about box needs of the dialog's window: the box shown over it, modally.
class IAboutBoxView {
public:
    virtual int ShowAboutBox(const wchar_t* pszCaption, const wchar_t* pszVersion,
                             const wchar_t* pszCopyright) = 0;

protected:
    ~IAboutBoxView() = default;
};

// The controls of the dialog template, by their id: what the dialog's logic reads and sets
// while it runs.
class IDialogControls {
public:
    virtual void SetControlText(int nID, const wchar_t* pszText) = 0;
    virtual std::wstring GetControlText(int nID) const = 0;
    virtual void EnableControl(int nID, bool bEnable) = 0;
    virtual bool IsControlEnabled(int nID) const = 0;
    virtual void SetFocus(int nID) = 0;

    // Drop-down lists (1000, 1015). Indexes and selections as the combo box has them: -1 for
    // no selection.
    virtual int ListGetCount(int nID) const = 0;
    virtual int ListAddString(int nID, const wchar_t* pszText) = 0;
    virtual void ListDeleteString(int nID, int nIndex) = 0;
    virtual void ListSetItemData(int nID, int nIndex, uintptr_t data) = 0;
    virtual uintptr_t ListGetItemData(int nID, int nIndex) const = 0;
    virtual int ListGetCurSel(int nID) const = 0;
    virtual void ListSetCurSel(int nID, int nIndex) = 0;

    // The progress bar (1005); its caption is its control text.
    virtual void SetProgressRange(int nLower, int nUpper) = 0;
    virtual void SetProgressPos(int nPos) = 0;
    virtual int GetProgressPos() const = 0;

protected:
    ~IDialogControls() = default;
};

// The window of the update dialog: its set-up, its timers and device notifications, its
// message boxes and its modal loop, with the about box and the controls above.
class IDialogView : public IAboutBoxView, public IDialogControls {
public:
    // Caption of every message box: the application's name.
    virtual void SetMessageBoxCaption(const std::wstring& strCaption) = 0;

    // From registration until unregistration, every device change the system reports goes to
    // events' OnDeviceChange on the UI thread, inside message boxes too; outside the modal
    // loop as well as in it.
    virtual void RegisterDeviceNotifications(IDialogEvents& events) = 0;
    virtual void UnregisterDeviceNotifications() = 0;

    // A timer of the dialog's window: nElapseMs after the call, and every nElapseMs after that
    // until KillTimer, the registered events' OnTimer(nIDEvent) runs on the UI thread, inside
    // message boxes too. Setting a timer that is already set starts its time again.
    virtual void SetTimer(uint32_t nIDEvent, uint32_t nElapseMs) = 0;
    virtual void KillTimer(uint32_t nIDEvent) = 0;
    // The entry nID of the program's string table; empty when there is none.
    virtual std::wstring LoadResourceString(int nID) const = 0;

    // Window set-up that has no visible result in the logic.
    virtual void KeepDisplayAwake() = 0;
    virtual void AppendSystemMenuItem(uint32_t nID, const wchar_t* pszText) = 0;
    // The application icon (IDR_MAINFRAME) as the window's big icon and as its small one.
    virtual void SetWindowIcons() = 0;

    // Repaints the progress bar and the dialog at once, before the worker goes on.
    virtual void UpdateWindow() = 0;

    // A modal box over the dialog with a style of device/ui_host.h; returns the answer
    // (kIdOk, kIdCancel, kIdYes, kIdNo). Messages of the worker are still handled while it waits.
    virtual int MessageBox(const wchar_t* pszText, uint32_t uStyle) = 0;

    // Runs the dialog's modal loop, dispatching the user's actions to events and the worker's
    // messages to their window, until a quit or EndDialog. Returns the EndDialog result, or 0
    // after a quit.
    virtual int RunModalLoop(IDialogEvents& events) = 0;
    // Ends the modal loop with nResult (kIdOk, kIdCancel).
    virtual void EndDialog(int nResult) = 0;
    // Posts the quit message; the modal loop ends on it. The program's code is always 0.
    virtual void PostQuit(int nExitCode) = 0;

protected:
    ~IDialogView() = default;
};
