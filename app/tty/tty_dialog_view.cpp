/*
 * Implements the dialog's view for a terminal. Control texts and enabled flags live in maps, the
 * device and package combo boxes in two CList records, and the progress range and position in
 * plain fields; nothing is drawn when these change. UpdateWindow, MessageBox and OnIdle print the
 * Snapshot of the dialog only when it differs from the one printed last, and UpdateWindow then
 * prints the progress bar. Input arrives through the host, which calls OnKey, OnIdle and
 * OnDeviceChange; keys reach the dialog's events only while RunModalLoop runs. In the
 * non-interactive answer modes, OnIdle drives the dialog in place of keys.
 */
#include "app/tty/tty_dialog_view.h"

#include "app/about_box.h"

#include <algorithm>

namespace {

constexpr const wchar_t* kDialogCaption = L"VQ Display Firmware Updater";

} // namespace

// The fill is the share of the range reached, scaled to the cells: a range of 0..100 at position
// 50 over 40 cells fills 50*40/100 = 20. Positions outside the range are clamped, and the sums are
// done in long long so that a wide int range cannot overflow.
std::wstring RenderProgressText(const std::wstring& strCaption, int nLower, int nUpper, int nPos,
                                bool bTty, int nWidth)
{
    int nCells = std::max(nWidth, 1);
    // On a terminal the bar widens to fit the caption plus one cell on each side, so the centred
    // caption never starts before the first cell.
    if (bTty)
        nCells = std::max(nCells, static_cast<int>(strCaption.size()) + 2);
    int nFill = 0;
    if (nUpper > nLower) {
        const long long nSpan = static_cast<long long>(nUpper) - nLower;
        const long long nDone =
            std::clamp<long long>(static_cast<long long>(nPos) - nLower, 0, nSpan);
        nFill = static_cast<int>(nDone * nCells / nSpan);
    }

    if (!bTty) {
        // Off a terminal the bar has no escapes: 20 of 40 filled gives twenty '#', twenty '-',
        // then the caption after the closing bracket.
        return L"[" + std::wstring(static_cast<size_t>(nFill), L'#') +
               std::wstring(static_cast<size_t>(nCells - nFill), L'-') + L"] " + strCaption;
    }
    std::wstring cells(static_cast<size_t>(nCells), L' ');
    // With 40 cells and a 13-character caption, the caption starts at cell 13 and ends before cell
    // 26.
    const size_t nStart = (static_cast<size_t>(nCells) - strCaption.size()) / 2;
    cells.replace(nStart, strCaption.size(), strCaption);
    // The part of the caption on the bar is drawn in reverse, as the painter's on-bar colour.
    return L"[\x1b[7m" + cells.substr(0, static_cast<size_t>(nFill)) + L"\x1b[0m" +
           cells.substr(static_cast<size_t>(nFill)) + L"]";
}

CTtyDialogView::CTtyDialogView(CTtyConsole& console, CTtyUiHost& host, ETtyAnswers answers)
    : m_console(console), m_host(host), m_answers(answers)
{
    // The template's initial texts and states.
    m_texts[IDC_BUTTON_UPDATE] = L"&Update";
    m_texts[IDC_STATIC_UPDATE_TO] = L"Update to ";
    m_texts[IDC_STATIC_VERSION] = L"N.A.";
    // Update starts disabled. Any control without an entry in m_enabled counts as enabled.
    m_enabled[IDC_BUTTON_UPDATE] = false;
    // The view registers itself as the host's input sink at once, so keys and idle calls can reach
    // it once the host's loop runs.
    m_host.SetInputSink(this);
}

void CTtyDialogView::SetMessageBoxCaption(const std::wstring& strCaption)
{
    m_host.SetCaption(strCaption);
}

void CTtyDialogView::AppendSystemMenuItem(uint32_t nID, const wchar_t* pszText)
{
    m_systemMenu.emplace_back(nID, pszText != nullptr ? pszText : L"");
}

void CTtyDialogView::SetControlText(int nID, const wchar_t* pszText)
{
    m_texts[nID] = pszText != nullptr ? pszText : L"";
}

std::wstring CTtyDialogView::GetControlText(int nID) const
{
    const auto it = m_texts.find(nID);
    return it != m_texts.end() ? it->second : std::wstring();
}

void CTtyDialogView::EnableControl(int nID, bool bEnable)
{
    m_enabled[nID] = bEnable;
}

bool CTtyDialogView::IsControlEnabled(int nID) const
{
    const auto it = m_enabled.find(nID);
    // A control never passed to EnableControl counts as enabled.
    return it == m_enabled.end() || it->second;
}

CTtyDialogView::CList* CTtyDialogView::FindList(int nID)
{
    // Only the two combo boxes have lists. For any other ID the list calls change nothing and
    // return 0 items, index -1 or data 0.
    return nID == IDC_COMBO_DEVICE ? &m_devices : nID == IDC_COMBO_PACKAGE ? &m_packages : nullptr;
}

const CTtyDialogView::CList* CTtyDialogView::FindList(int nID) const
{
    return nID == IDC_COMBO_DEVICE ? &m_devices : nID == IDC_COMBO_PACKAGE ? &m_packages : nullptr;
}

int CTtyDialogView::ListGetCount(int nID) const
{
    const CList* pList = FindList(nID);
    return pList != nullptr ? static_cast<int>(pList->items.size()) : 0;
}

int CTtyDialogView::ListAddString(int nID, const wchar_t* pszText)
{
    CList* pList = FindList(nID);
    if (pList == nullptr)
        return -1;
    // Items are appended in call order, not sorted, and keep item data 0 until ListSetItemData is
    // called. The return value is the new item's index.
    pList->items.emplace_back(pszText != nullptr ? pszText : L"", 0);
    return static_cast<int>(pList->items.size()) - 1;
}

void CTtyDialogView::ListDeleteString(int nID, int nIndex)
{
    CList* pList = FindList(nID);
    if (pList == nullptr || nIndex < 0 || nIndex >= static_cast<int>(pList->items.size()))
        return;
    pList->items.erase(pList->items.begin() + nIndex);
    // As a combo box does: the selection goes when its item goes, and follows a moved one.
    if (pList->nSel == nIndex)
        pList->nSel = -1;
    else if (pList->nSel > nIndex)
        --pList->nSel;
}

void CTtyDialogView::ListSetItemData(int nID, int nIndex, uintptr_t data)
{
    CList* pList = FindList(nID);
    if (pList != nullptr && nIndex >= 0 && nIndex < static_cast<int>(pList->items.size()))
        pList->items[static_cast<size_t>(nIndex)].second = data;
}

uintptr_t CTtyDialogView::ListGetItemData(int nID, int nIndex) const
{
    const CList* pList = FindList(nID);
    if (pList == nullptr || nIndex < 0 || nIndex >= static_cast<int>(pList->items.size()))
        return 0;
    return pList->items[static_cast<size_t>(nIndex)].second;
}

int CTtyDialogView::ListGetCurSel(int nID) const
{
    const CList* pList = FindList(nID);
    return pList != nullptr ? pList->nSel : -1;
}

void CTtyDialogView::ListSetCurSel(int nID, int nIndex)
{
    CList* pList = FindList(nID);
    if (pList == nullptr)
        return;
    // An index out of range clears the selection rather than keeping the old one.
    pList->nSel = nIndex >= 0 && nIndex < static_cast<int>(pList->items.size()) ? nIndex : -1;
}

void CTtyDialogView::SetProgressRange(int nLower, int nUpper)
{
    m_nProgressLower = nLower;
    m_nProgressUpper = nUpper;
}

void CTtyDialogView::SetProgressPos(int nPos)
{
    m_nProgressPos = nPos;
}

void CTtyDialogView::UpdateWindow()
{
    // What changed around the bar shows first, so the bar's lines follow the dialog's state.
    ShowSnapshotIfChanged();
    // Drawn at the default width of 40 cells.
    const std::wstring strProgress =
        RenderProgressText(GetControlText(IDC_PROGRESS), m_nProgressLower, m_nProgressUpper,
                           m_nProgressPos, m_console.IsTty());
    // One line per step: a repeated report of the same caption and percentage adds none.
    if (strProgress != m_strShownProgress) {
        m_strShownProgress = strProgress;
        m_console.Progress(strProgress);
    }
    // The observer runs on every call, even when no new progress line was printed.
    if (m_progressObserver)
        m_progressObserver(m_nProgressPos);
}

int CTtyDialogView::MessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    // The dialog's current state is printed first, so the box reads after what it refers to.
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
    // m_pEvents is set only for the loop's duration; OnKey and OnIdle ignore input while it is
    // null.
    m_pEvents = &events;
    const int nResult = m_host.RunLoop();
    m_pEvents = nullptr;
    return nResult;
}

void CTtyDialogView::EndDialog(int nResult)
{
    // Recorded so that OnKey can tell whether a close key ended the dialog.
    m_bEndRequested = true;
    m_host.EndLoop(nResult);
}

void CTtyDialogView::PostQuit(int nExitCode)
{
    m_host.PostQuit(nExitCode);
}

void CTtyDialogView::NextSelection(CList& list)
{
    if (list.items.empty())
        return;
    // Steps with wrap-around: with three items, selection 2 goes to 0, and no selection (-1) goes
    // to 0.
    list.nSel = (list.nSel + 1) % static_cast<int>(list.items.size());
}

void CTtyDialogView::OnKey(int nKey)
{
    if (m_pEvents == nullptr)
        return;
    // Only ASCII capitals are folded.
    const int nLower = nKey >= 'A' && nKey <= 'Z' ? nKey - 'A' + 'a' : nKey;
    switch (nLower) {
    case 'u':
        if (IsControlEnabled(IDC_BUTTON_UPDATE))
            m_pEvents->OnBnClickedUpdate();
        break;
    case kKeyEnter:
        // Enter presses the focused button if it can be pressed, else the dialog's default.
        if (m_nFocus == IDC_BUTTON_UPDATE && IsControlEnabled(IDC_BUTTON_UPDATE))
            m_pEvents->OnBnClickedUpdate();
        else
            m_pEvents->OnOK();
        break;
    case 'd':
        // The list keys act only when there are at least two items to step between.
        if (IsControlEnabled(IDC_COMBO_DEVICE) && m_devices.items.size() > 1) {
            NextSelection(m_devices);
            m_pEvents->OnCbnSelchangeDevice();
        }
        break;
    case 'p':
        if (IsControlEnabled(IDC_COMBO_PACKAGE) && m_packages.items.size() > 1) {
            NextSelection(m_packages);
            m_pEvents->OnCbnSelchangePackage();
        }
        break;
    case 'a':
        m_pEvents->OnSysCommand(IDM_ABOUTBOX);
        break;
    case 'q':
    case kKeyInterrupt:
    case kKeyEndOfInput:
    case kKeyEscape: {
        if (nLower == kKeyEscape)
            m_pEvents->OnCancel();
        else
            m_pEvents->OnClose();
        // When the handler did not call EndDialog, the dialog stays open and this line says why.
        // After end of input, no notice is printed.
        if (!m_bEndRequested && nKey != kKeyEndOfInput)
            m_console.Line(L"The update is running: the program ends when it has finished.");
        break;
    }
    default:
        break;
    }
}

void CTtyDialogView::OnDeviceChange()
{
    if (m_pDeviceEvents != nullptr)
        m_pDeviceEvents->OnDeviceChange();
}

bool CTtyDialogView::OnIdle()
{
    ShowSnapshotIfChanged();
    // When keys are the answers the user drives the dialog, so only the script modes act here. The
    // return value is true just when an event was sent.
    if (m_pEvents == nullptr || m_answers == ETtyAnswers::kKeys)
        return false;
    // A script's run: press Update once when it is enabled, then close; close at once when it
    // is not. A close while the update runs has no effect, and the result ends the run.
    switch (m_nScriptStep) {
    case 0:
        m_nScriptStep = 1;
        if (IsControlEnabled(IDC_BUTTON_UPDATE)) {
            m_pEvents->OnBnClickedUpdate();
            return true;
        }
        // With Update disabled, the close is sent in this same idle call.
        [[fallthrough]];
    case 1:
        m_nScriptStep = 2;
        m_pEvents->OnClose();
        return true;
    // After step 2, no further events are sent from here.
    default:
        return false;
    }
}

std::wstring CTtyDialogView::Snapshot() const
{
    auto describe = [](const CList& list) {
        if (list.items.empty())
            return std::wstring(L"(none)");
        // With items A, B, C and nSel 1 this gives "B (2 of 3)". With no selection among two items
        // it gives "(no selection) (0 of 2)". A single item shows no count.
        std::wstring s = list.nSel >= 0 ? list.items[static_cast<size_t>(list.nSel)].first
                                        : std::wstring(L"(no selection)");
        if (list.items.size() > 1)
            s += L" (" + std::to_wstring(list.nSel + 1) + L" of " +
                 std::to_wstring(list.items.size()) + L")";
        return s;
    };
    std::wstring s = L"== " + std::wstring(kDialogCaption) + L" ==\n";
    s += L"Device:    " + describe(m_devices) + L"\n";
    s += L"Package:   " + describe(m_packages) + L"\n";
    s += GetControlText(IDC_STATIC_UPDATE_TO) + GetControlText(IDC_STATIC_VERSION) + L"\n";
    s += std::wstring(L"Update:    ") +
         (IsControlEnabled(IDC_BUTTON_UPDATE) ? L"enabled" : L"disabled");
    // The key hint appears only in the interactive mode, and uses the same tests as OnKey.
    if (m_answers == ETtyAnswers::kKeys) {
        std::wstring keys;
        if (IsControlEnabled(IDC_BUTTON_UPDATE))
            keys += L"u update, ";
        if (IsControlEnabled(IDC_COMBO_DEVICE) && m_devices.items.size() > 1)
            keys += L"d next device, ";
        if (IsControlEnabled(IDC_COMBO_PACKAGE) && m_packages.items.size() > 1)
            keys += L"p next package, ";
        keys += L"a about, q quit";
        s += L"\nKeys:      " + keys;
    }
    return s;
}

void CTtyDialogView::ShowSnapshotIfChanged()
{
    std::wstring strSnapshot = Snapshot();
    // Identical snapshots are not printed again, so repeated idle calls stay silent.
    if (strSnapshot == m_strShownSnapshot)
        return;
    m_strShownSnapshot = std::move(strSnapshot);
    size_t nStart = 0;
    // Each newline-separated piece goes out as its own Line. The piece after the last newline is
    // printed too, as an empty line when the text ends in a newline.
    while (nStart <= m_strShownSnapshot.size()) {
        const size_t nEnd = m_strShownSnapshot.find(L'\n', nStart);
        const size_t nStop = nEnd == std::wstring::npos ? m_strShownSnapshot.size() : nEnd;
        m_console.Line(std::wstring_view(m_strShownSnapshot).substr(nStart, nStop - nStart));
        if (nEnd == std::wstring::npos)
            break;
        nStart = nEnd + 1;
    }
}
