#pragma once

// The dialog's controls kept in the terminal's model of the dialog (tty_dialog_model.h): the
// terminal's view keeps them so, and so may any view that shows them by other means (a test's
// scripted view). View is the view interface the controls are part of.

#include "app/dialog_view.h"
#include "ui/tty/tty_dialog_model.h"

#include <cstdint>
#include <string>

template <class View> class CTtyModelControls : public View {
public:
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

    // The dialog's state, as the view shows it.
    const CTtyDialogModel& Model() const { return m_model; }

protected:
    ~CTtyModelControls() = default;

    CTtyDialogModel m_model;
};
