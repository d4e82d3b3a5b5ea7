#pragma once

// The update dialog on Windows: the dialog template 102 of the program's resources with its real
// controls, behind the view the dialog's logic is written against (app/dialog_view.h). The
// window is made on first use, hidden, and shown when the modal loop starts, so that the boxes
// of the start-up (no monitor, no device, up to date) come before it, as they always have.
// The progress control is painted by CWin32InfoProgressBar; message boxes and the worker's
// messages go through the UI host.

#include "app/dialog_view.h"
#include "ui/win32/win32_info_progress_bar.h"
#include "ui/win32/win32_ui_host.h"

#include <cstdint>
#include <functional>
#include <string>

// The view's MessageBox is the dialog's own, whichever comes first in a source that includes
// this: windows.h, which makes MessageBox the system's A/W switch, or this header.
#undef MessageBox

// The interface class for which the dialog asks the system for device-change notifications.
struct Win32DeviceInterfaceGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline constexpr Win32DeviceInterfaceGuid kDisplayDeviceInterfaceClass = {
    0x43C8C1DC, 0x3EC2, 0x4DB5, {0x93, 0xB5, 0xC4, 0xB6, 0xE5, 0xB5, 0x7A, 0x4A}};

// The help file the framework opens for the program: its own path with ".HLP" in place of its
// extension (or added, when it has none).
std::wstring Win32HelpFilePath(const std::wstring& strExePath);
// The help at the topic nContext, for the window hWnd (an HWND), when the program's help file is
// there. Without one nothing opens: the system's help viewer would only say that it is missing.
void Win32OpenHelpFile(void* hWnd, uint32_t nContext);

class CWin32DialogView final : public IDialogView {
public:
    // hInstance (an HINSTANCE): the module with the dialog templates and the icon; null: the
    // program's own.
    explicit CWin32DialogView(CWin32UiHost& host, void* hInstance = nullptr);
    ~CWin32DialogView();
    CWin32DialogView(const CWin32DialogView&) = delete;
    CWin32DialogView& operator=(const CWin32DialogView&) = delete;

    // IDialogView
    void SetMessageBoxCaption(const std::wstring& strCaption) override;
    void RegisterDeviceNotifications(IDialogEvents& events) override;
    void UnregisterDeviceNotifications() override;
    void SetTimer(uint32_t nIDEvent, uint32_t nElapseMs) override;
    void KillTimer(uint32_t nIDEvent) override;
    std::wstring LoadResourceString(int nID) const override;
    void KeepDisplayAwake() override;
    void AppendSystemMenuItem(uint32_t nID, const wchar_t* pszText) override;
    void SetWindowIcons() override;
    void SetControlText(int nID, const wchar_t* pszText) override;
    std::wstring GetControlText(int nID) const override;
    void EnableControl(int nID, bool bEnable) override;
    bool IsControlEnabled(int nID) const override;
    void SetFocus(int nID) override;
    int ListGetCount(int nID) const override;
    int ListAddString(int nID, const wchar_t* pszText) override;
    void ListDeleteString(int nID, int nIndex) override;
    void ListSetItemData(int nID, int nIndex, uintptr_t data) override;
    uintptr_t ListGetItemData(int nID, int nIndex) const override;
    int ListGetCurSel(int nID) const override;
    void ListSetCurSel(int nID, int nIndex) override;
    void SetProgressRange(int nLower, int nUpper) override;
    void SetProgressPos(int nPos) override;
    int GetProgressPos() const override;
    void UpdateWindow() override;
    int MessageBox(const wchar_t* pszText, uint32_t uStyle) override;
    int ShowAboutBox(const wchar_t* pszCaption, const wchar_t* pszVersion,
                     const wchar_t* pszCopyright) override;
    int RunModalLoop(IDialogEvents& events) override;
    void EndDialog(int nResult) override;
    void PostQuit(int nExitCode) override;

    // Makes the dialog window (hidden) if it does not exist yet; false when it cannot be made.
    bool Create();
    // The dialog window (an HWND), null before Create and after the modal loop.
    void* Window() const { return m_hWnd; }
    // Whether the system took the registration for device notifications.
    bool DeviceNotificationsRegistered() const { return m_hDevNotify != nullptr; }

    // The framework's Help command and F1, in the dialog and in the about box, open the help
    // topic of the dialog that is up (kHelpContextBase + its template id) with this handler.
    // By default it is Win32OpenHelpFile; a test may put its own in.
    void SetHelpHandler(std::function<void(void* hWnd, uint32_t nContext)> handler);
    static constexpr uint32_t kHelpContextBase = 0x20000;

    // The dialog procedure's work; public for its trampoline.
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled);
    void OnInitWindow(void* hWnd);
    // The about box's procedure tells the view of its window and of a help request.
    void OnAboutBoxWindow(void* hAbout) { m_hAbout = hAbout; }
    void OnHelpRequested();

private:
    void* Item(int nID) const;
    intptr_t SendItem(int nID, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) const;
    void Destroy();

    CWin32UiHost& m_host;
    void* m_hInstance;
    void* m_hWnd = nullptr;
    void* m_hIcon = nullptr;  // shared from the module: never destroyed
    void* m_hAbout = nullptr; // the about box while it is up
    void* m_hDevNotify = nullptr;
    std::function<void(void*, uint32_t)> m_helpHandler;
    IDialogEvents* m_pEvents = nullptr;       // while the modal loop runs: the user's actions
    IDialogEvents* m_pDeviceEvents = nullptr; // while registered: device changes
    CWin32InfoProgressBar m_progress;
};
