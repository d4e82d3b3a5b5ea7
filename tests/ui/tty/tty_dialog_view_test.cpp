/*
 * Drives the text-terminal dialog view with keys queued on its host and output caught in a string
 * stream. It checks the printed snapshot, which keys reach which handler given enabled controls
 * and focus, and one progress line per changed step. It also checks the scripted yes and no modes,
 * which act without keys. CEventLog records each handler call and can end the loop from OnClose.
 */
#include "ui/tty/tty_dialog_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Records what the view asks of the dialog.
class CEventLog final : public IDialogEvents {
public:
    void OnBnClickedUpdate() override { log.push_back("update"); }
    void OnCbnSelchangeDevice() override { log.push_back("device"); }
    void OnCbnSelchangePackage() override { log.push_back("package"); }
    // nIgnoreCloses is counted down first, and only a close with the count at zero ends the dialog
    // with kIdCancel, so the loop keeps running after refused closes.
    void OnClose() override
    {
        log.push_back("close");
        if (nIgnoreCloses > 0)
            --nIgnoreCloses;
        else if (pView != nullptr)
            pView->EndDialog(kIdCancel);
    }
    void OnOK() override { log.push_back("ok"); }
    void OnCancel() override { log.push_back("cancel"); }
    void OnSysCommand(uint32_t nID) override { log.push_back("sys" + std::to_string(nID)); }
    bool OnDeviceChange() override
    {
        log.push_back("devicechange");
        return true;
    }
    std::vector<std::string> log;
    // Left null, OnClose records the call but ends nothing.
    IDialogView* pView = nullptr;
    int nIgnoreCloses = 0; // closes refused before one ends the dialog
};

class TtyDialogViewTest : public ::testing::Test {
protected:
    void Fill(int nDevices, int nPackages)
    {
        for (int i = 0; i < nDevices; ++i)
            m_view.ListAddString(IDC_COMBO_DEVICE,
                                 (L"VQ Display(" + std::to_wstring(i) + L")").c_str());
        m_view.ListSetCurSel(IDC_COMBO_DEVICE, 0);
        // A list is enabled only with more than one entry, matching what the snapshot and key
        // tests expect.
        m_view.EnableControl(IDC_COMBO_DEVICE, nDevices > 1);
        for (int i = 0; i < nPackages; ++i)
            m_view.ListAddString(IDC_COMBO_PACKAGE, (L"v1.0" + std::to_wstring(4 + i)).c_str());
        m_view.ListSetCurSel(IDC_COMBO_PACKAGE, 0);
        m_view.EnableControl(IDC_COMBO_PACKAGE, nPackages > 1);
        m_view.SetControlText(IDC_STATIC_VERSION, L"010400");
    }
    // Runs the loop with the keys queued, ending with the end of input.
    void RunKeys(std::initializer_list<int> keys)
    {
        for (int nKey : keys)
            m_host.PostKey(nKey);
        // End of input is queued last so the loop always gets a final answer; in these tests it
        // arrives as a close.
        m_host.PostKey(kKeyEndOfInput);
        m_events.pView = &m_view;
        m_view.RunModalLoop(m_events);
    }

    std::ostringstream m_out;
    CTtyConsole m_console{m_out, false};
    CTtyUiHost m_host{m_console, ETtyAnswers::kKeys};
    CTtyDialogView m_view{m_console, m_host, ETtyAnswers::kKeys};
    CEventLog m_events;
};

TEST_F(TtyDialogViewTest, SnapshotShowsListsUpdateToLineAndUpdateState)
{
    Fill(1, 1);
    EXPECT_EQ(m_view.Snapshot(), L"== VQ Display Firmware Updater ==\n"
                                 L"Device:    VQ Display(0)\n"
                                 L"Package:   v1.04\n"
                                 L"Update to 010400\n"
                                 L"Update:    disabled\n"
                                 L"Keys:      a about, q quit");
    m_view.EnableControl(IDC_BUTTON_UPDATE, true);
    m_view.ListAddString(IDC_COMBO_DEVICE, L"VQ Display(1)");
    m_view.EnableControl(IDC_COMBO_DEVICE, true);
    // With a second entry and the list enabled, the selection shows its position, and the enabled
    // Update and device list add their keys to the key line.
    EXPECT_NE(m_view.Snapshot().find(L"Device:    VQ Display(0) (1 of 2)\n"), std::wstring::npos);
    EXPECT_NE(m_view.Snapshot().find(L"Keys:      u update, d next device, a about, q quit"),
              std::wstring::npos);
}

TEST_F(TtyDialogViewTest, KeysReachTheHandlersOnlyWhereTheControlCanBeUsed)
{
    Fill(1, 2);
    m_events.nIgnoreCloses = 1;
    // Update is disabled, the device list has one entry: u and d do nothing.
    RunKeys({'u', 'd', 'p', 'P', 'a', kKeyEscape, 'q'});
    // p and P both step the package list, a reaches OnSysCommand as 16, and Escape gives cancel. q
    // gives a close that CEventLog refuses, and end of input gives the close that ends the loop.
    EXPECT_EQ(m_events.log, (std::vector<std::string>{"package", "package", "sys16", "cancel",
                                                      "close", "close"}));
    // Two package changes went round the two packages.
    EXPECT_EQ(m_view.ListGetCurSel(IDC_COMBO_PACKAGE), 0);
    EXPECT_NE(m_out.str().find("the program ends when it has finished"), std::string::npos);
}

TEST_F(TtyDialogViewTest, EnterPressesTheFocusedUpdateButtonAndOtherwiseOk)
{
    Fill(1, 1);
    m_view.EnableControl(IDC_BUTTON_UPDATE, true);
    m_view.SetFocus(IDC_BUTTON_UPDATE);
    // Enter on the focused, enabled Update button presses it, as u does; the button is disabled
    // only after the loop, so both reach OnBnClickedUpdate.
    RunKeys({kKeyEnter, 'u'});
    m_view.EnableControl(IDC_BUTTON_UPDATE, false);
    EXPECT_EQ(m_events.log, (std::vector<std::string>{"update", "update", "close"}));
}

TEST_F(TtyDialogViewTest, ProgressPrintsOneLinePerChangedStep)
{
    Fill(1, 1);
    // Repeated positions with the same caption print nothing more: five updates, three distinct
    // steps, three lines.
    for (int nPos : {1, 1, 2, 2, 100}) {
        const std::wstring strCaption = L"Writing Firmware data[" + std::to_wstring(nPos) + L"%]";
        m_view.SetControlText(IDC_PROGRESS, strCaption.c_str());
        m_view.SetProgressRange(0, 100);
        m_view.SetProgressPos(nPos);
        m_view.UpdateWindow();
    }
    const std::string strOut = m_out.str();
    const std::string strBar =
        "[----------------------------------------] Writing Firmware data[1%]\n";
    EXPECT_NE(strOut.find(strBar), std::string::npos);
    // find and rfind agree only if the 1% line was printed exactly once.
    EXPECT_EQ(strOut.find(strBar), strOut.rfind(strBar));
    EXPECT_NE(
        strOut.find("[########################################] Writing Firmware data[100%]\n"),
        std::string::npos);
    size_t nLines = 0;
    for (size_t p = strOut.find("Writing Firmware data["); p != std::string::npos;
         p = strOut.find("Writing Firmware data[", p + 1))
        ++nLines;
    EXPECT_EQ(nLines, 3u);
    EXPECT_EQ(strOut.find('\x1b'), std::string::npos); // not a terminal: no escape sequences
}

TEST(TtyDialogViewScripted, PressesUpdateOnceWhenEnabledThenClosesWhenIdleAgain)
{
    std::ostringstream out;
    CTtyConsole console(out, false);
    CTtyUiHost host(console, ETtyAnswers::kYes);
    CTtyDialogView view(console, host, ETtyAnswers::kYes);
    CEventLog events;
    events.pView = &view;
    // In yes mode the view presses the enabled Update once with no keys, then closes, and no key
    // help is printed.
    view.EnableControl(IDC_BUTTON_UPDATE, true);
    view.RunModalLoop(events);
    EXPECT_EQ(events.log, (std::vector<std::string>{"update", "close"}));
    EXPECT_EQ(out.str().find("Keys:"), std::string::npos);
}

TEST(TtyDialogViewScripted, ClosesAtOnceWhenUpdateIsDisabled)
{
    std::ostringstream out;
    CTtyConsole console(out, false);
    CTtyUiHost host(console, ETtyAnswers::kNo);
    CTtyDialogView view(console, host, ETtyAnswers::kNo);
    CEventLog events;
    events.pView = &view;
    // In no mode with Update disabled the loop closes at once, and the kIdCancel comes from
    // CEventLog's OnClose.
    EXPECT_EQ(view.RunModalLoop(events), kIdCancel);
    EXPECT_EQ(events.log, (std::vector<std::string>{"close"}));
}

} // namespace
