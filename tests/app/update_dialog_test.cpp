#include "app/about_box.h"
#include "app/update_dialog.h"

#include "tests/app/scripted_dialog_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The dialog without any display: paths that never reach a device object.
class UpdateDialogWithoutDeviceTest : public ::testing::Test {
protected:
    CvqddisplayfwupdaterDlg MakeDialog(uint32_t nMonitor)
    {
        return CvqddisplayfwupdaterDlg(
            m_view,
            [this]() -> std::unique_ptr<CTargetCameraBase> {
                ++m_nCreateCalls;
                return nullptr;
            },
            [nMonitor] { return nMonitor; });
    }

    CScriptedDialogView m_view;
    int m_nCreateCalls = 0;
};

TEST_F(UpdateDialogWithoutDeviceTest, NoMonitorShowsTheNotFoundBoxAndQuitsWithoutLookingForDevices)
{
    auto dlg = MakeDialog(0);
    EXPECT_EQ(dlg.OnCreate(), 0);
    EXPECT_TRUE(m_view.bNotificationsRegistered);
    EXPECT_FALSE(dlg.OnInitDialog());

    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].strText,
              L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ "
              L"Display is powered on.");
    EXPECT_EQ(m_view.boxes[0].uStyle, 0x30u);
    EXPECT_TRUE(m_view.bQuit);
    EXPECT_EQ(m_view.nQuitCode, 0);
    EXPECT_EQ(m_nCreateCalls, 0);
    EXPECT_EQ(m_view.GetControlText(IDC_STATIC_VERSION), L"N.A.");
    EXPECT_EQ(dlg.Outcome(), EDialogOutcome::kNoMonitor);
}

TEST_F(UpdateDialogWithoutDeviceTest, NoDeviceShowsTheNoDevicesBoxWithoutIconStyleAndQuits)
{
    auto dlg = MakeDialog(1);
    dlg.OnCreate();
    EXPECT_TRUE(dlg.OnInitDialog());

    EXPECT_EQ(m_nCreateCalls, 1);
    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].strText,
              L"There are no devices.\nPlease connect VQ Display device via USB.");
    EXPECT_EQ(m_view.boxes[0].uStyle, 0u);
    EXPECT_TRUE(m_view.bQuit);
    EXPECT_EQ(m_view.ListGetCount(IDC_COMBO_DEVICE), 0);
    EXPECT_EQ(m_view.ListGetCurSel(IDC_COMBO_DEVICE), -1);
    EXPECT_FALSE(m_view.IsControlEnabled(IDC_BUTTON_UPDATE));
    EXPECT_EQ(dlg.Outcome(), EDialogOutcome::kNoDevices);
}

TEST_F(UpdateDialogWithoutDeviceTest, InitialisationAddsTheAboutItemAndKeepsTheDisplayAwake)
{
    auto dlg = MakeDialog(0);
    dlg.OnInitDialog();
    ASSERT_EQ(m_view.systemMenu.size(), 1u);
    EXPECT_EQ(m_view.systemMenu[0].first, 0x0010u);
    EXPECT_EQ(m_view.systemMenu[0].second, L"About vqd_display_updater...");
    EXPECT_TRUE(m_view.bKeptAwake);
}

TEST_F(UpdateDialogWithoutDeviceTest, EveryWayOfEndingTheIdleDialogEndsIt)
{
    struct CCase {
        const char* pszWay;
        void (*act)(CvqddisplayfwupdaterDlg&);
        int nResult;
    };
    const CCase cases[] = {
        {"close", [](CvqddisplayfwupdaterDlg& d) { d.OnClose(); }, kIdCancel},
        {"Enter", [](CvqddisplayfwupdaterDlg& d) { d.OnOK(); }, kIdOk},
        {"Esc", [](CvqddisplayfwupdaterDlg& d) { d.OnCancel(); }, kIdCancel},
        {"system-menu Close", [](CvqddisplayfwupdaterDlg& d) { d.OnSysCommand(0xF060); },
         kIdCancel},
    };
    for (const CCase& c : cases) {
        CScriptedDialogView view;
        CvqddisplayfwupdaterDlg dlg(
            view, [] { return nullptr; }, [] { return 1u; });
        c.act(dlg);
        EXPECT_EQ(view.endResult, c.nResult) << c.pszWay;
    }
}

TEST_F(UpdateDialogWithoutDeviceTest, SystemMenuAboutShowsTheAboutBoxAndOtherCommandsDoNothing)
{
    auto dlg = MakeDialog(1);
    dlg.OnSysCommand(0x0010);
    dlg.OnSysCommand(0x0013); // the low four bits belong to the system
    dlg.OnSysCommand(0xF020); // minimise
    ASSERT_EQ(m_view.abouts.size(), 2u);
    EXPECT_EQ(m_view.abouts[0].strCaption, L"About VQ Display updater");
    EXPECT_EQ(m_view.abouts[0].strVersion, L"VQ Display updater, Version 1.04.00");
    EXPECT_FALSE(m_view.endResult.has_value());
}

TEST_F(UpdateDialogWithoutDeviceTest, ModalRunEndsOnTheQuitAndUnregistersOnDestroy)
{
    auto dlg = MakeDialog(0);
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_FALSE(m_view.bNotificationsRegistered);
    EXPECT_TRUE(m_view.Host().HasEnded());
}

TEST_F(UpdateDialogWithoutDeviceTest, ProgressFromAnObjectTheDialogDoesNotOwnIsIgnored)
{
    auto dlg = MakeDialog(1);
    EXPECT_EQ(dlg.HandleMessage(WM_UPDATE_PROGRESS, 0x1234, 0), 0);
    EXPECT_TRUE(m_view.progressTexts.empty());
}

} // namespace
