#include "ui/tty/tty_dialog_model.h"

#include "app/dialog_view.h"

CTtyDialogModel::CTtyDialogModel()
{
    // The template's initial texts and states.
    m_texts[IDC_BUTTON_UPDATE] = L"&Update";
    m_texts[IDC_STATIC_UPDATE_TO] = L"Update to ";
    m_texts[IDC_STATIC_VERSION] = L"N.A.";
    m_enabled[IDC_BUTTON_UPDATE] = false;
}

std::wstring CTtyDialogModel::Text(int nID) const
{
    const auto it = m_texts.find(nID);
    return it != m_texts.end() ? it->second : std::wstring();
}

bool CTtyDialogModel::IsEnabled(int nID) const
{
    const auto it = m_enabled.find(nID);
    return it == m_enabled.end() || it->second;
}

CTtyDialogModel::CList* CTtyDialogModel::FindList(int nID)
{
    return nID == IDC_COMBO_DEVICE ? &m_devices : nID == IDC_COMBO_PACKAGE ? &m_packages : nullptr;
}

const CTtyDialogModel::CList* CTtyDialogModel::FindList(int nID) const
{
    return nID == IDC_COMBO_DEVICE ? &m_devices : nID == IDC_COMBO_PACKAGE ? &m_packages : nullptr;
}

int CTtyDialogModel::ListCount(int nID) const
{
    const CList* pList = FindList(nID);
    return pList != nullptr ? static_cast<int>(pList->items.size()) : 0;
}

int CTtyDialogModel::ListAdd(int nID, std::wstring strText)
{
    CList* pList = FindList(nID);
    if (pList == nullptr)
        return -1;
    pList->items.emplace_back(std::move(strText), 0);
    return static_cast<int>(pList->items.size()) - 1;
}

void CTtyDialogModel::ListDelete(int nID, int nIndex)
{
    CList* pList = FindList(nID);
    if (pList == nullptr || !pList->Has(nIndex))
        return;
    pList->items.erase(pList->items.begin() + nIndex);
    // As a combo box does: the selection goes when its item goes, and follows a moved one.
    if (pList->nSel == nIndex)
        pList->nSel = -1;
    else if (pList->nSel > nIndex)
        --pList->nSel;
}

void CTtyDialogModel::ListSetData(int nID, int nIndex, uintptr_t data)
{
    CList* pList = FindList(nID);
    if (pList != nullptr && pList->Has(nIndex))
        pList->items[static_cast<size_t>(nIndex)].second = data;
}

uintptr_t CTtyDialogModel::ListData(int nID, int nIndex) const
{
    const CList* pList = FindList(nID);
    if (pList == nullptr || !pList->Has(nIndex))
        return 0;
    return pList->items[static_cast<size_t>(nIndex)].second;
}

int CTtyDialogModel::ListCurSel(int nID) const
{
    const CList* pList = FindList(nID);
    return pList != nullptr ? pList->nSel : -1;
}

void CTtyDialogModel::ListSetCurSel(int nID, int nIndex)
{
    CList* pList = FindList(nID);
    if (pList != nullptr)
        pList->nSel = pList->Has(nIndex) ? nIndex : -1;
}

std::vector<std::wstring> CTtyDialogModel::ListTexts(int nID) const
{
    std::vector<std::wstring> texts;
    if (const CList* pList = FindList(nID)) {
        for (const auto& item : pList->items)
            texts.push_back(item.first);
    }
    return texts;
}

std::wstring CTtyDialogModel::ListSelectedText(int nID) const
{
    const CList* pList = FindList(nID);
    if (pList == nullptr || !pList->Has(pList->nSel))
        return {};
    return pList->items[static_cast<size_t>(pList->nSel)].first;
}

void CTtyDialogModel::ListSelectNext(int nID)
{
    CList* pList = FindList(nID);
    if (pList == nullptr || pList->items.empty())
        return;
    pList->nSel = (pList->nSel + 1) % static_cast<int>(pList->items.size());
}

void CTtyDialogModel::SetProgressRange(int nLower, int nUpper)
{
    m_nProgressLower = nLower;
    m_nProgressUpper = nUpper;
}

void CTtyDialogModel::AppendSystemMenuItem(uint32_t nID, std::wstring strText)
{
    m_systemMenu.emplace_back(nID, std::move(strText));
}
