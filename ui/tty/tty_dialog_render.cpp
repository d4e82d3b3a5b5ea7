/*
 * Turns the terminal dialog's model into text for the console. DescribeList sums up one combo
 * list, RenderProgressText draws a bar of fixed width, and RenderDialog builds the multi-line
 * snapshot from the two lists, the version text and the Update button's state. Off a TTY the bar
 * is '#' and '-' cells followed by the caption. On a TTY the caption is centred in the cells, and
 * the filled prefix is wrapped in reverse-video escapes.
 */
#include "ui/tty/tty_dialog_render.h"

#include "app/dialog_view.h"
#include "ui/tty/tty_dialog_keys.h"

#include <algorithm>

namespace {

constexpr const wchar_t* kDialogCaption = L"VQ Display Firmware Updater";

// An empty list reads "(none)". The " (n of m)" suffix is added only with more than one item, so
// selection 1 of 3 items gives "text (2 of 3)".
std::wstring DescribeList(const CTtyDialogModel& model, int nID)
{
    const int nCount = model.ListCount(nID);
    if (nCount == 0)
        return L"(none)";
    const int nSel = model.ListCurSel(nID);
    std::wstring s = nSel >= 0 ? model.ListSelectedText(nID) : std::wstring(L"(no selection)");
    if (nCount > 1)
        s += L" (" + std::to_wstring(nSel + 1) + L" of " + std::to_wstring(nCount) + L")";
    return s;
}

} // namespace

std::wstring RenderProgressText(const std::wstring& strCaption, int nLower, int nUpper, int nPos,
                                bool bTty, int nWidth)
{
    // There is at least one cell. On a TTY the bar widens to the caption plus 2, so the centring
    // below never underflows: width 40 and a 45-character caption give 47 cells.
    int nCells = std::max(nWidth, 1);
    if (bTty)
        nCells = std::max(nCells, static_cast<int>(strCaption.size()) + 2);
    int nFill = 0;
    if (nUpper > nLower) {
        // The arithmetic is done in long long so that the span and the offset cannot overflow int.
        // For example, range 0..200, position 50 and 40 cells give 50*40/200 = 10 filled cells. A
        // position outside the range is clamped, so the fill stays within 0..nCells.
        const long long nSpan = static_cast<long long>(nUpper) - nLower;
        const long long nDone =
            std::clamp<long long>(static_cast<long long>(nPos) - nLower, 0, nSpan);
        nFill = static_cast<int>(nDone * nCells / nSpan);
    }

    if (!bTty) {
        return L"[" + std::wstring(static_cast<size_t>(nFill), L'#') +
               std::wstring(static_cast<size_t>(nCells - nFill), L'-') + L"] " + strCaption;
    }
    std::wstring cells(static_cast<size_t>(nCells), L' ');
    // Centring example: 40 cells and a 10-character caption start at cell 15.
    const size_t nStart = (static_cast<size_t>(nCells) - strCaption.size()) / 2;
    cells.replace(nStart, strCaption.size(), strCaption);
    // The part of the caption on the bar is drawn in reverse, as the painter's on-bar colour.
    return L"[\x1b[7m" + cells.substr(0, static_cast<size_t>(nFill)) + L"\x1b[0m" +
           cells.substr(static_cast<size_t>(nFill)) + L"]";
}

std::wstring RenderProgress(const CTtyDialogModel& model, bool bTty)
{
    return RenderProgressText(model.Text(IDC_PROGRESS), model.ProgressLower(),
                              model.ProgressUpper(), model.ProgressPos(), bTty);
}

std::wstring RenderDialog(const CTtyDialogModel& model, bool bKeys)
{
    std::wstring s = L"== " + std::wstring(kDialogCaption) + L" ==\n";
    s += L"Device:    " + DescribeList(model, IDC_COMBO_DEVICE) + L"\n";
    s += L"Package:   " + DescribeList(model, IDC_COMBO_PACKAGE) + L"\n";
    s += model.Text(IDC_STATIC_UPDATE_TO) + model.Text(IDC_STATIC_VERSION) + L"\n";
    s += std::wstring(L"Update:    ") +
         (model.IsEnabled(IDC_BUTTON_UPDATE) ? L"enabled" : L"disabled");
    if (bKeys)
        s += L"\nKeys:      " + DialogKeysHelp(model);
    return s;
}
