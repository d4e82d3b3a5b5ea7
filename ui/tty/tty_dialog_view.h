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
#include "ui/tty/tty_model_controls.h"
#include "ui/tty/tty_ui_host.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class CTtyDialogView final : public CTtyModelControls<IDialogView>, public ITtyInputSink {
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

    // The dialog as the terminal shows it between events.
    std::wstring Snapshot() const;

private:
    void ShowSnapshotIfChanged();

    CTtyConsole& m_console;
    CTtyUiHost& m_host;
    const ETtyAnswers m_answers;
    IDialogEvents* m_pEvents = nullptr;       // while the modal loop runs: keys go here
    IDialogEvents* m_pDeviceEvents = nullptr; // while registered: device changes go here

    CTtyDialogScript m_script;

    std::function<void(int)> m_progressObserver;
    std::wstring m_strShownSnapshot;
    std::wstring m_strShownProgress;
    bool m_bEndRequested = false;
};
