/*
 * Implements IDialogView over in-memory state, and ITtyInputSink so that the owned tty host passes
 * device changes on to the dialog's events. Control texts and enable states live in maps with
 * defaults, and the control ID picks between a device list and a package list. Boxes, progress
 * repaints, menu items and about boxes are appended to public members for tests to inspect. The
 * constructor registers the view as the host's sink. m_pEvents is set only while RunModalLoop
 * runs, so device changes reach the dialog only during the loop.
 */
#pragma once

// A dialog view for tests: it keeps the controls' state, records every box with its style and
// answers it from a script, and runs its modal loop on a terminal UI host, so that the worker's
// messages and device changes arrive as they do in the program.

#include "app/dialog_view.h"
#include "app/tty/tty_ui_host.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct CRecordedBox {
    std::wstring strText;
    uint32_t uStyle;
    int nAnswer;
};

class CScriptedDialogView final : public IDialogView, public ITtyInputSink {
public:
    // The host already exists when the constructor body runs, because members are initialised
    // first.
    CScriptedDialogView() { m_host.SetInputSink(this); }

    CTtyUiHost& Host() { return m_host; }

    // Answers of the boxes to come, in order; a box without one gets OK or Yes.
    std::deque<int> answers;
    // Called at each box after it was recorded, before it answers.
    std::function<void(const CRecordedBox&)> onBox;
    // Called at each repaint of the progress bar, with its position.
    std::function<void(int)> onProgress;
    // Called when the modal loop starts, before it serves anything: the user's first action.
    std::function<void(IDialogEvents&)> onLoopStart;

    std::vector<CRecordedBox> boxes;
    std::vector<std::wstring> progressTexts;
    std::vector<std::pair<int, int>> progressRanges;
    bool bQuit = false;
    int nQuitCode = -1;
    std::optional<int> endResult;
    bool bNotificationsRegistered = false;
    bool bKeptAwake = false;
    std::vector<std::pair<uint32_t, std::wstring>> systemMenu;
    std::wstring strCaption;
    struct CAbout {
        std::wstring strCaption, strVersion, strCopyright;
    };
    std::vector<CAbout> abouts;

    void SetMessageBoxCaption(const std::wstring& s) override { strCaption = s; }
    void RegisterDeviceNotifications() override { bNotificationsRegistered = true; }
    void UnregisterDeviceNotifications() override { bNotificationsRegistered = false; }
    void KeepDisplayAwake() override { bKeptAwake = true; }
    void AppendSystemMenuItem(uint32_t nID, const wchar_t* psz) override
    {
        systemMenu.emplace_back(nID, psz);
    }
    void SetControlText(int nID, const wchar_t* psz) override { m_texts[nID] = psz; }
    std::wstring GetControlText(int nID) const override
    {
        const auto it = m_texts.find(nID);
        return it != m_texts.end() ? it->second : std::wstring();
    }
    void EnableControl(int nID, bool b) override { m_enabled[nID] = b; }
    bool IsControlEnabled(int nID) const override
    {
        const auto it = m_enabled.find(nID);
        // A control with no entry counts as enabled. Only the update button starts out disabled.
        return it == m_enabled.end() || it->second;
    }
    void SetFocus(int nID) override { nFocus = nID; }
    int ListGetCount(int nID) const override { return static_cast<int>(List(nID).items.size()); }
    int ListAddString(int nID, const wchar_t* psz) override
    {
        List(nID).items.emplace_back(psz, 0);
        return ListGetCount(nID) - 1;
    }
    void ListDeleteString(int nID, int n) override
    {
        auto& list = List(nID);
        // Deleting the selected item clears the selection to -1. Deleting an earlier item shifts
        // the selection down by one, so it stays on the same entry.
        list.items.erase(list.items.begin() + n);
        if (list.nSel == n)
            list.nSel = -1;
        else if (list.nSel > n)
            --list.nSel;
    }
    void ListSetItemData(int nID, int n, uintptr_t data) override
    {
        List(nID).items.at(static_cast<size_t>(n)).second = data;
    }
    uintptr_t ListGetItemData(int nID, int n) const override
    {
        return List(nID).items.at(static_cast<size_t>(n)).second;
    }
    int ListGetCurSel(int nID) const override { return List(nID).nSel; }
    void ListSetCurSel(int nID, int n) override
    {
        // An index outside the list clears the selection instead of keeping a stale one.
        List(nID).nSel = n >= 0 && n < ListGetCount(nID) ? n : -1;
    }
    void SetProgressRange(int nLower, int nUpper) override
    {
        progressRanges.emplace_back(nLower, nUpper);
    }
    void SetProgressPos(int nPos) override { m_nPos = nPos; }
    int GetProgressPos() const override { return m_nPos; }
    void UpdateWindow() override
    {
        // Records the progress control's text as it is at each repaint, before onProgress sees the
        // position.
        progressTexts.push_back(GetControlText(IDC_PROGRESS));
        if (onProgress)
            onProgress(m_nPos);
    }
    int MessageBox(const wchar_t* pszText, uint32_t uStyle) override
    {
        CRecordedBox box{pszText, uStyle, 0};
        if (!answers.empty()) {
            box.nAnswer = answers.front();
            answers.pop_front();
        } else {
            // With no scripted answer left, a Yes/No box gets Yes and any other style gets OK.
            box.nAnswer = (uStyle & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
        }
        boxes.push_back(box);
        if (onBox)
            onBox(box);
        return box.nAnswer;
    }
    int ShowAboutBox(const wchar_t* c, const wchar_t* v, const wchar_t* r) override
    {
        abouts.push_back({c, v, r});
        return kIdOk;
    }
    int RunModalLoop(IDialogEvents& events) override
    {
        // m_pEvents is reset after the loop returns, so a device change that arrives outside the
        // loop is dropped.
        m_pEvents = &events;
        if (onLoopStart)
            onLoopStart(events);
        const int nResult = m_host.RunLoop();
        m_pEvents = nullptr;
        return nResult;
    }
    void EndDialog(int nResult) override
    {
        endResult = nResult;
        // The recorded result is also what RunLoop returns, and so what RunModalLoop returns.
        m_host.EndLoop(nResult);
    }
    void PostQuit(int nCode) override
    {
        bQuit = true;
        nQuitCode = nCode;
        m_host.PostQuit(nCode);
    }

    // Keys are ignored, and OnIdle returning false asks the host for no idle work.
    void OnKey(int) override {}
    void OnDeviceChange() override
    {
        if (m_pEvents != nullptr)
            m_pEvents->OnDeviceChange();
    }
    bool OnIdle() override { return false; }

    int nFocus = 0;

    std::vector<std::wstring> ListTexts(int nID) const
    {
        std::vector<std::wstring> texts;
        for (const auto& item : List(nID).items)
            texts.push_back(item.first);
        return texts;
    }
    std::vector<std::wstring> BoxTexts() const
    {
        std::vector<std::wstring> texts;
        for (const auto& box : boxes)
            texts.push_back(box.strText);
        return texts;
    }

private:
    struct CList {
        std::vector<std::pair<std::wstring, uintptr_t>> items;
        int nSel = -1;
    };
    // Any ID other than IDC_COMBO_DEVICE maps to the package list.
    CList& List(int nID) { return nID == IDC_COMBO_DEVICE ? m_devices : m_packages; }
    const CList& List(int nID) const { return nID == IDC_COMBO_DEVICE ? m_devices : m_packages; }

    // The declaration order matters: m_out, then the console writing to it, then the host using
    // the console. Members are initialised in this order, so each one exists before the next
    // refers to it.
    std::ostringstream m_out;
    CTtyConsole m_console{m_out, false};
    CTtyUiHost m_host{m_console, ETtyAnswers::kYes};
    IDialogEvents* m_pEvents = nullptr;
    // These are the texts the controls start with, so reading a version or the update label before
    // any write returns them.
    std::map<int, std::wstring> m_texts{{IDC_STATIC_VERSION, L"N.A."},
                                        {IDC_STATIC_UPDATE_TO, L"Update to "}};
    std::map<int, bool> m_enabled{{IDC_BUTTON_UPDATE, false}};
    CList m_devices;
    CList m_packages;
    int m_nPos = 0;
};
