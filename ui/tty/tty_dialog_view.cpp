/*
 * Keeps the dialog's state in the model it inherits from CTtyModelControls and prints it to the
 * console. It prints only when the rendered snapshot differs from the one last printed, which it
 * checks at idle moments, before boxes and before progress lines. The host's loop delivers keys,
 * idle moments and timers through ITtyInputSink. Keys reach the dialog events only while
 * RunModalLoop runs. Device changes and timers go to the events registered separately. In
 * --yes/--no modes OnIdle lets CTtyDialogScript drive the dialog.
 */
#include "ui/tty/tty_dialog_view.h"

#include "app/about_box.h"
#include "ui/tty/tty_dialog_keys.h"

CTtyDialogView::CTtyDialogView(CTtyConsole& console, CTtyUiHost& host, ETtyAnswers answers)
    : m_console(console), m_host(host), m_answers(answers)
{
    // The host keeps this pointer and calls it from its loop for keys, idle moments, device
    // changes and timers.
    m_host.SetInputSink(this);
}

void CTtyDialogView::SetMessageBoxCaption(const std::wstring& strCaption)
{
    m_host.SetCaption(strCaption);
}

void CTtyDialogView::UpdateWindow()
{
    // What changed around the bar shows first, so the bar's lines follow the dialog's state.
    ShowSnapshotIfChanged();
    const std::wstring strProgress = RenderProgress(m_model, m_console.IsTty());
    // One line per step: a repeated report of the same caption and percentage adds none.
    if (strProgress != m_strShownProgress) {
        m_strShownProgress = strProgress;
        m_console.Progress(strProgress);
    }
    // The observer runs on every UpdateWindow, even when the bar's text did not change.
    if (m_progressObserver)
        m_progressObserver(m_model.ProgressPos());
}

int CTtyDialogView::MessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    ShowSnapshotIfChanged();
    return m_host.ShowMessageBox(pszText, uStyle);
}

int CTtyDialogView::ShowAboutBox(const wchar_t* pszCaption, const wchar_t* pszVersion,
                                 const wchar_t* pszCopyright)
{
    const std::wstring strText = std::wstring(pszVersion != nullptr ? pszVersion : L"") + L"\n" +
                                 (pszCopyright != nullptr ? pszCopyright : L"");
    return m_host.ShowBox(pszCaption != nullptr ? pszCaption : L"", strText.c_str(),
                          kMbOk | kMbIconInformation);
}

int CTtyDialogView::RunModalLoop(IDialogEvents& events)
{
    // m_pEvents is set only for the loop's duration, so OnKey and OnIdle do nothing before and
    // after it.
    m_pEvents = &events;
    const int nResult = m_host.RunLoop();
    m_pEvents = nullptr;
    return nResult;
}

void CTtyDialogView::EndDialog(int nResult)
{
    // This is recorded so that OnKey does not print the "update is running" notice once the dialog
    // is ending anyway.
    m_bEndRequested = true;
    m_host.EndLoop(nResult);
}

void CTtyDialogView::PostQuit(int nExitCode)
{
    m_host.PostQuit(nExitCode);
}

void CTtyDialogView::OnKey(int nKey)
{
    if (m_pEvents == nullptr)
        return;
    // The dialog refuses to close while the update runs; the user hears why, unless the key
    // was only the input running out.
    if (DispatchDialogKey(nKey, m_model, *m_pEvents) == ETtyKeyAction::kClose && !m_bEndRequested &&
        nKey != kKeyEndOfInput)
        m_console.Line(L"The update is running: the program ends when it has finished.");
}

void CTtyDialogView::OnDeviceChange()
{
    if (m_pDeviceEvents != nullptr)
        m_pDeviceEvents->OnDeviceChange();
}

void CTtyDialogView::OnTimer(uint32_t nIDEvent)
{
    if (m_pDeviceEvents != nullptr)
        m_pDeviceEvents->OnTimer(nIDEvent);
}

bool CTtyDialogView::OnIdle()
{
    ShowSnapshotIfChanged();
    // In kKeys mode the user's keys drive the dialog, so nothing acts here. Returning false lets
    // the host's loop sleep.
    if (m_pEvents == nullptr || m_answers == ETtyAnswers::kKeys)
        return false;
    return m_script.OnIdle(m_model, *m_pEvents);
}

std::wstring CTtyDialogView::Snapshot() const
{
    // Only in kKeys mode does the snapshot end with the key help.
    return RenderDialog(m_model, m_answers == ETtyAnswers::kKeys);
}

void CTtyDialogView::ShowSnapshotIfChanged()
{
    std::wstring strSnapshot = Snapshot();
    if (strSnapshot == m_strShownSnapshot)
        return;
    m_strShownSnapshot = std::move(strSnapshot);
    size_t nStart = 0;
    // Each '\n'-separated segment is printed as one console line, so "a\nb" prints "a" and then
    // "b". The loop breaks after the last segment.
    while (nStart <= m_strShownSnapshot.size()) {
        const size_t nEnd = m_strShownSnapshot.find(L'\n', nStart);
        const size_t nStop = nEnd == std::wstring::npos ? m_strShownSnapshot.size() : nEnd;
        m_console.Line(std::wstring_view(m_strShownSnapshot).substr(nStart, nStop - nStart));
        if (nEnd == std::wstring::npos)
            break;
        nStart = nEnd + 1;
    }
}
