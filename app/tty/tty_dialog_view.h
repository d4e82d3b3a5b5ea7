#pragma once

// The update dialog drawn in a terminal: the device list, the package list, the "Update to "
// line and whether Update is enabled, printed whenever they changed and the loop is idle; the
// progress as a text bar under its caption; keys for the buttons and lists. In the
// non-interactive modes it presses Update when Update is enabled and otherwise closes the
// dialog, so a script's run ends after the up-to-date box.

#include "app/dialog_view.h"
#include "app/tty/tty_console.h"
#include "app/tty/tty_ui_host.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The progress bar as text: the caption "%s[%u%%]" on a bar filled up to the position. On a
// TTY the caption is centred on the bar and the filled part is in reverse video; elsewhere the
// bar is '#' and '-' followed by the caption. An empty range fills nothing.
std::wstring RenderProgressText(const std::wstring& strCaption, int nLower, int nUpper, int nPos,
                                bool bTty, int nWidth = 40);

class CTtyDialogView final : public IDialogView, public ITtyInputSink {
public:
    CTtyDialogView(CTtyConsole& console, CTtyUiHost& host, ETtyAnswers answers);

    // IDialogView
    void SetMessageBoxCaption(const std::wstring& strCaption) override;
    void RegisterDeviceNotifications(IDialogEvents& events) override { m_pDeviceEvents = &events; }
    void UnregisterDeviceNotifications() override { m_pDeviceEvents = nullptr; }
    void KeepDisplayAwake() override {}
    void AppendSystemMenuItem(uint32_t nID, const wchar_t* pszText) override;
    void SetControlText(int nID, const wchar_t* pszText) override;
    std::wstring GetControlText(int nID) const override;
    void EnableControl(int nID, bool bEnable) override;
    bool IsControlEnabled(int nID) const override;
    void SetFocus(int nID) override { m_nFocus = nID; }
    int ListGetCount(int nID) const override;
    int ListAddString(int nID, const wchar_t* pszText) override;
    void ListDeleteString(int nID, int nIndex) override;
    void ListSetItemData(int nID, int nIndex, uintptr_t data) override;
    uintptr_t ListGetItemData(int nID, int nIndex) const override;
    int ListGetCurSel(int nID) const override;
    void ListSetCurSel(int nID, int nIndex) override;
    void SetProgressRange(int nLower, int nUpper) override;
    void SetProgressPos(int nPos) override;
    int GetProgressPos() const override { return m_nProgressPos; }
    void UpdateWindow() override;
    int MessageBox(const wchar_t* pszText, uint32_t uStyle) override;
    int ShowAboutBox(const wchar_t* pszCaption, const wchar_t* pszVersion,
                     const wchar_t* pszCopyright) override;
    int RunModalLoop(IDialogEvents& events) override;
    void EndDialog(int nResult) override;
    void PostQuit(int nExitCode) override;

    // ITtyInputSink
    void OnKey(int nKey) override;
    void OnDeviceChange() override;
    bool OnIdle() override;

    // Called on the UI thread after each repaint of the progress bar with its position; the
    // simulation unplugs its display from here.
    void SetProgressObserver(std::function<void(int)> observer)
    {
        m_progressObserver = std::move(observer);
    }

    // The dialog as the terminal shows it between events.
    std::wstring Snapshot() const;

private:
    struct CList {
        std::vector<std::pair<std::wstring, uintptr_t>> items;
        int nSel = -1;
    };
    CList* FindList(int nID);
    const CList* FindList(int nID) const;
    void ShowSnapshotIfChanged();
    static void NextSelection(CList& list);

    CTtyConsole& m_console;
    CTtyUiHost& m_host;
    const ETtyAnswers m_answers;
    IDialogEvents* m_pEvents = nullptr;       // while the modal loop runs: keys go here
    IDialogEvents* m_pDeviceEvents = nullptr; // while registered: device changes go here

    std::map<int, std::wstring> m_texts;
    std::map<int, bool> m_enabled;
    CList m_devices;
    CList m_packages;
    int m_nFocus = 0;
    int m_nProgressLower = 0;
    int m_nProgressUpper = 100;
    int m_nProgressPos = 0;
    std::vector<std::pair<uint32_t, std::wstring>> m_systemMenu;

    std::function<void(int)> m_progressObserver;
    std::wstring m_strShownSnapshot;
    std::wstring m_strShownProgress;
    bool m_bEndRequested = false;
    int m_nScriptStep = 0; // what the non-interactive modes did so far
};
