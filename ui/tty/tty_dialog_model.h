#pragma once

// The update dialog's controls as the terminal keeps them: the texts, the enable flags, the
// two drop-down lists with their selections and item data, the focus, the progress bar's range
// and position and the system menu. The terminal view renders it and its keys act on it; tests
// read it. It starts as the dialog template does.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CTtyDialogModel {
public:
    CTtyDialogModel();

    void SetText(int nID, std::wstring strText) { m_texts[nID] = std::move(strText); }
    std::wstring Text(int nID) const;
    void Enable(int nID, bool bEnable) { m_enabled[nID] = bEnable; }
    // A control that nobody disabled is enabled.
    bool IsEnabled(int nID) const;
    void SetFocus(int nID) { m_nFocus = nID; }
    int Focus() const { return m_nFocus; }

    // The device list (1000) and the package list (1015), with a combo box's indexes: -1 for no
    // selection. Other ids and indexes out of range change nothing and read as empty.
    int ListCount(int nID) const;
    int ListAdd(int nID, std::wstring strText);
    void ListDelete(int nID, int nIndex);
    void ListSetData(int nID, int nIndex, uintptr_t data);
    uintptr_t ListData(int nID, int nIndex) const;
    int ListCurSel(int nID) const;
    void ListSetCurSel(int nID, int nIndex);
    std::vector<std::wstring> ListTexts(int nID) const;
    // The selected item's text, or empty with no selection.
    std::wstring ListSelectedText(int nID) const;
    // Moves the selection on by one, round to the first after the last.
    void ListSelectNext(int nID);

    void SetProgressRange(int nLower, int nUpper);
    void SetProgressPos(int nPos) { m_nProgressPos = nPos; }
    int ProgressLower() const { return m_nProgressLower; }
    int ProgressUpper() const { return m_nProgressUpper; }
    int ProgressPos() const { return m_nProgressPos; }

    void AppendSystemMenuItem(uint32_t nID, std::wstring strText);
    const std::vector<std::pair<uint32_t, std::wstring>>& SystemMenu() const
    {
        return m_systemMenu;
    }

private:
    struct CList {
        std::vector<std::pair<std::wstring, uintptr_t>> items;
        int nSel = -1;
        bool Has(int nIndex) const
        {
            return nIndex >= 0 && nIndex < static_cast<int>(items.size());
        }
    };
    CList* FindList(int nID);
    const CList* FindList(int nID) const;

    std::map<int, std::wstring> m_texts;
    std::map<int, bool> m_enabled;
    CList m_devices;
    CList m_packages;
    int m_nFocus = 0;
    int m_nProgressLower = 0;
    int m_nProgressUpper = 100;
    int m_nProgressPos = 0;
    std::vector<std::pair<uint32_t, std::wstring>> m_systemMenu;
};
