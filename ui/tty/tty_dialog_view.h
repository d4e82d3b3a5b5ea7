#pragma once

// The update dialog drawn in a terminal: the dialog's state (tty_dialog_model.h) printed
// whenever it changed and the loop is idle (tty_dialog_render.h), the progress as a text bar
// under its caption, keys for the buttons and lists (tty_dialog_keys.h). In the non-interactive
// modes it follows the script's way through the dialog (tty_dialog_script.h), so a script's
// run ends after the up-to-date box.

#include "app/dialog_view.h"
#include "ui/tty/tty_console.h"
#include "ui/tty/tty_dialog_model.h"
#include "ui/tty/tty_dialog_render.h"
#include "ui/tty/tty_dialog_script.h"
#include "ui/tty/tty_input_sink.h"
#include "ui/tty/tty_ui_host.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CTtyDialogView final : public IDialogView, public ITtyInputSink {
public:
    CTtyDialogView(CTtyConsole& console, CTtyUiHost& host, ETtyAnswers answers);

    // IDialogView
    void SetMessageBoxCaption(const std::wstring& strCaption) override;
    void RegisterDeviceNotifications(IDialogEvents& events) override { m_pDeviceEvents = &events; }
    void UnregisterDeviceNotifications() override { m_pDeviceEvents = nullptr; }
    void SetTimer(uint32_t nIDEvent, uint32_t nElapseMs) override
    {
        m_host.SetTimer(nIDEvent, std::chrono::milliseconds(nElapseMs));
    }
    void KillTimer(uint32_t nIDEvent) override { m_host.KillTimer(nIDEvent); }
    std::wstring LoadResourceString(int nID) const override
    {
        return nID == IDS_ABOUTBOX ? kAboutBoxMenuText : L"";
    }
    void KeepDisplayAwake() override {}
    void SetWindowIcons() override {}
    void AppendSystemMenuItem(uint32_t nID, const wchar_t* pszText) override
    {
        m_model.AppendSystemMenuItem(nID, pszText != nullptr ? pszText : L"");
    }
    void SetControlText(int nID, const wchar_t* pszText) override
    {
        m_model.SetText(nID, pszText != nullptr ? pszText : L"");
    }
    std::wstring GetControlText(int nID) const override { return m_model.Text(nID); }
    void EnableControl(int nID, bool bEnable) override { m_model.Enable(nID, bEnable); }
    bool IsControlEnabled(int nID) const override { return m_model.IsEnabled(nID); }
    void SetFocus(int nID) override { m_model.SetFocus(nID); }
    int ListGetCount(int nID) const override { return m_model.ListCount(nID); }
    int ListAddString(int nID, const wchar_t* pszText) override
    {
        return m_model.ListAdd(nID, pszText != nullptr ? pszText : L"");
    }
    void ListDeleteString(int nID, int nIndex) override { m_model.ListDelete(nID, nIndex); }
    void ListSetItemData(int nID, int nIndex, uintptr_t data) override
    {
        m_model.ListSetData(nID, nIndex, data);
    }
    uintptr_t ListGetItemData(int nID, int nIndex) const override
    {
        return m_model.ListData(nID, nIndex);
    }
    int ListGetCurSel(int nID) const override { return m_model.ListCurSel(nID); }
    void ListSetCurSel(int nID, int nIndex) override { m_model.ListSetCurSel(nID, nIndex); }
    void SetProgressRange(int nLower, int nUpper) override
    {
        m_model.SetProgressRange(nLower, nUpper);
    }
    void SetProgressPos(int nPos) override { m_model.SetProgressPos(nPos); }
    int GetProgressPos() const override { return m_model.ProgressPos(); }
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
    void OnTimer(uint32_t nIDEvent) override;

    // Called on the UI thread after each repaint of the progress bar with its position; the
    // simulation unplugs its display from here.
    void SetProgressObserver(std::function<void(int)> observer)
    {
        m_progressObserver = std::move(observer);
    }

    // The dialog's state, as the view renders it.
    const CTtyDialogModel& Model() const { return m_model; }
    // The dialog as the terminal shows it between events.
    std::wstring Snapshot() const;

private:
    void ShowSnapshotIfChanged();

    CTtyConsole& m_console;
    CTtyUiHost& m_host;
    const ETtyAnswers m_answers;
    IDialogEvents* m_pEvents = nullptr;       // while the modal loop runs: keys go here
    IDialogEvents* m_pDeviceEvents = nullptr; // while registered: device changes go here

    CTtyDialogModel m_model;
    CTtyDialogScript m_script;

    std::function<void(int)> m_progressObserver;
    std::wstring m_strShownSnapshot;
    std::wstring m_strShownProgress;
    bool m_bEndRequested = false;
};
