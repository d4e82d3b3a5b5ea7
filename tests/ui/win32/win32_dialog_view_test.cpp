// The Win32 view against a real dialog made from the program's template: what the dialog's logic
// asks of it lands in the right controls, and what the user and the system do reaches the logic,
// also while a message box waits for its answer. The UI host carries the worker's messages.

#include "device/target_camera.h"
#include "tests/ui/win32/win32_ui_test_support.h"
#include "ui/win32/win32_dialog_view.h"
#include "ui/win32/win32_ui_host.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <dbt.h>
// The view's own MessageBox, not the system's A/W switch.
#undef MessageBox

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace {

constexpr wchar_t kCaption[] = L"view-test";

class Win32DialogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view.SetMessageBoxCaption(kCaption);
        m_view.RegisterDeviceNotifications(m_events);
        m_hDlg = static_cast<HWND>(m_view.Window());
        ASSERT_NE(m_hDlg, nullptr);
    }

    HWND Item(int nID) const { return GetDlgItem(m_hDlg, nID); }

    CWin32UiHost m_host;
    CWin32DialogView m_view{m_host};
    CRecordingEvents m_events;
    HWND m_hDlg = nullptr;
};

TEST_F(Win32DialogViewTest, ControlsOfTheLogicAreTheTemplatesControls)
{
    m_view.SetControlText(IDC_STATIC_VERSION, L"010400(New) -> 010200(Old)");
    EXPECT_EQ(WindowTextOf(Item(IDC_STATIC_VERSION)), L"010400(New) -> 010200(Old)");
    EXPECT_EQ(m_view.GetControlText(IDC_STATIC_VERSION), L"010400(New) -> 010200(Old)");
    EXPECT_EQ(m_view.GetControlText(IDC_STATIC_UPDATE_TO), L"Update to ");

    EXPECT_FALSE(m_view.IsControlEnabled(IDC_BUTTON_UPDATE));
    m_view.EnableControl(IDC_BUTTON_UPDATE, true);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_BUTTON_UPDATE)));
    m_view.EnableControl(IDC_COMBO_PACKAGE, false);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_COMBO_PACKAGE)));
    EXPECT_FALSE(m_view.IsControlEnabled(IDC_COMBO_PACKAGE));

    // The lists keep the order of adding, their item data, and -1 for no selection.
    for (const int nID : {IDC_COMBO_DEVICE, IDC_COMBO_PACKAGE}) {
        SCOPED_TRACE(nID);
        EXPECT_EQ(m_view.ListGetCount(nID), 0);
        EXPECT_EQ(m_view.ListGetCurSel(nID), -1);
        EXPECT_EQ(m_view.ListAddString(nID, L"VQ Display(1)"), 0);
        EXPECT_EQ(m_view.ListAddString(nID, L"VQ Display(0)"), 1);
        m_view.ListSetItemData(nID, 1, uintptr_t{0xC0FFEE});
        EXPECT_EQ(m_view.ListGetItemData(nID, 1), uintptr_t{0xC0FFEE});
        EXPECT_EQ(m_view.ListGetItemData(nID, 5), 0u);
        m_view.ListSetCurSel(nID, 1);
        EXPECT_EQ(SendMessageW(Item(nID), CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(WindowTextOf(Item(nID)), L"VQ Display(0)");
        m_view.ListDeleteString(nID, 0);
        EXPECT_EQ(m_view.ListGetCount(nID), 1);
        EXPECT_EQ(m_view.ListGetItemData(nID, 0), uintptr_t{0xC0FFEE});
        m_view.ListSetCurSel(nID, -1);
        EXPECT_EQ(m_view.ListGetCurSel(nID), -1);
    }

    m_view.SetProgressRange(0, 100);
    m_view.SetProgressPos(42);
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 42);
    PBRANGE range = {};
    SendMessageW(Item(IDC_PROGRESS), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    EXPECT_EQ(m_view.GetProgressPos(), 42);
    m_view.SetControlText(IDC_PROGRESS, L"Writting FX3(Flash) Data[42%]");
    EXPECT_EQ(WindowTextOf(Item(IDC_PROGRESS)), L"Writting FX3(Flash) Data[42%]");
}

TEST_F(Win32DialogViewTest, TheSystemMenuGetsASeparatorAndTheAboutItem)
{
    const HMENU hMenu = GetSystemMenu(m_hDlg, FALSE);
    ASSERT_NE(hMenu, nullptr);
    const int nBefore = GetMenuItemCount(hMenu);
    m_view.AppendSystemMenuItem(IDM_ABOUTBOX, kAboutBoxMenuText);
    ASSERT_EQ(GetMenuItemCount(hMenu), nBefore + 2);
    EXPECT_EQ(GetMenuState(hMenu, nBefore, MF_BYPOSITION) & MF_SEPARATOR, UINT{MF_SEPARATOR});
    EXPECT_EQ(GetMenuItemID(hMenu, nBefore + 1), IDM_ABOUTBOX);
    wchar_t sz[64] = {};
    GetMenuStringW(hMenu, nBefore + 1, sz, 64, MF_BYPOSITION);
    EXPECT_STREQ(sz, kAboutBoxMenuText);
    // An empty text adds nothing.
    m_view.AppendSystemMenuItem(IDM_ABOUTBOX, L"");
    EXPECT_EQ(GetMenuItemCount(hMenu), nBefore + 2);
}

TEST_F(Win32DialogViewTest, TheAboutItemsTextComesFromTheStringTable)
{
    // The test program carries the program's resource script, string table and all.
    EXPECT_EQ(m_view.LoadResourceString(IDS_ABOUTBOX), kAboutBoxMenuText);
    EXPECT_EQ(m_view.LoadResourceString(IDS_ABOUTBOX + 1), L"");
}

TEST_F(Win32DialogViewTest, TheIconsComeWhenTheLogicAsksAndTheBigOneServesAsTheSmall)
{
    const auto icon = [this](WPARAM nKind) {
        return reinterpret_cast<HICON>(SendMessageW(m_hDlg, WM_GETICON, nKind, 0));
    };
    // The window is made when the device notifications are registered, before the system menu:
    // no icon yet.
    EXPECT_EQ(icon(ICON_BIG), nullptr);
    EXPECT_EQ(icon(ICON_SMALL), nullptr);
    m_view.SetWindowIcons();
    const HANDLE hAppIcon =
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED);
    ASSERT_NE(hAppIcon, nullptr);
    EXPECT_EQ(icon(ICON_BIG), hAppIcon);
    EXPECT_EQ(icon(ICON_SMALL), hAppIcon);
}

// The about box as the dialog's logic opens it from the system menu, modal over the dialog;
// then runs once it has closed.
void OpenAboutBoxOnItsCommand(CRecordingEvents& events, CWin32DialogView& view, int& nAnswer,
                              std::function<void()> then = {})
{
    events.onSysCommand = [&view, &nAnswer, then](uint32_t nID) {
        if ((nID & 0xFFF0) != IDM_ABOUTBOX)
            return;
        nAnswer = view.ShowAboutBox(L"About VQ Display updater", L"version", L"copyright");
        if (then)
            then();
    };
}

TEST(Win32DialogViewAboutBox, AnOpenAboutBoxClosesWithTheQuitOfADeviceChangeOrOfTheResult)
{
    // What ends the program while the about box is up, sent from another thread as the system
    // and the worker send it; the handler then posts the quit, as the dialog's logic does.
    struct CRecordingResult final : public INotifyWindow {
        CWin32DialogView* pView = nullptr;
        intptr_t HandleMessage(uint32_t uMsg, uintptr_t, intptr_t) override
        {
            if (uMsg == WM_UPDATE_RESULT)
                pView->PostQuit(0);
            return 0;
        }
    };
    const struct {
        const char* pszWhat;
        bool bDeviceChange;
    } cases[] = {{"device change", true}, {"update result", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CWin32UiHost host;
        CWin32DialogView view{host};
        CRecordingEvents events;
        view.RegisterDeviceNotifications(events);
        const HWND hDlg = static_cast<HWND>(view.Window());
        ASSERT_NE(hDlg, nullptr);
        CRecordingResult result;
        result.pView = &view;
        events.onDeviceChange = [&view] { view.PostQuit(0); };
        int nAnswer = -1;
        OpenAboutBoxOnItsCommand(events, view, nAnswer);

        std::atomic<bool> bClosedByQuit{false};
        std::thread trigger([&] {
            const HWND hAbout = WaitForOwnWindow(L"About VQ Display updater");
            if (hAbout == nullptr)
                return;
            if (c.bDeviceChange)
                SendNotifyMessageW(hDlg, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            else
                host.PostToUi(&result, WM_UPDATE_RESULT, 0, 1);
            bClosedByQuit = WaitUntilFor([&] { return !IsWindow(hAbout); });
            // Left open, it is closed here so that the test ends and says so.
            if (!bClosedByQuit)
                PostMessageW(hAbout, WM_COMMAND, IDOK, 0);
        });
        PostMessageW(hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        EXPECT_EQ(view.RunModalLoop(events), 0);
        trigger.join();
        EXPECT_TRUE(bClosedByQuit);
        EXPECT_EQ(nAnswer, kIdCancel);
        // After the quit no about box opens any more.
        EXPECT_EQ(view.ShowAboutBox(L"About VQ Display updater", L"version", L"copyright"),
                  kIdCancel);
    }
}

TEST_F(Win32DialogViewTest, TheHelpCommandAndF1AskForTheTopicOfTheDialogThatIsUp)
{
    std::vector<std::pair<HWND, uint32_t>> asked;
    m_view.SetHelpHandler([&](void* hWnd, uint32_t nContext) {
        asked.emplace_back(static_cast<HWND>(hWnd), nContext);
    });
    int nAnswer = -1;
    // Esc only once the about box has gone: inside it the dialog's loop would end under it.
    OpenAboutBoxOnItsCommand(m_events, m_view, nAnswer,
                             [this] { PostMessageW(m_hDlg, WM_COMMAND, IDCANCEL, 0); });
    HWND hAboutSeen = nullptr;
    std::thread inAbout([&] {
        const HWND hAbout = WaitForOwnWindow(L"About VQ Display updater");
        hAboutSeen = hAbout;
        if (hAbout == nullptr)
            return;
        SendMessageW(hAbout, WM_COMMAND, ID_HELP, 0);
        HELPINFO info = {sizeof(info), HELPINFO_WINDOW, IDOK, GetDlgItem(hAbout, IDOK), 0, {0, 0}};
        SendMessageW(hAbout, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        PostMessageW(hAbout, WM_COMMAND, IDOK, 0);
    });
    HELPINFO info = {sizeof(info), HELPINFO_WINDOW, IDC_BUTTON_UPDATE, Item(IDC_BUTTON_UPDATE), 0,
                     {0, 0}};
    // The system sends WM_HELP (it carries a pointer, so it cannot be posted); the command comes
    // through the loop.
    SendMessageW(m_hDlg, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    PostMessageW(m_hDlg, WM_COMMAND, ID_HELP, 0);
    PostMessageW(m_hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    m_events.onCancel = [this] { m_view.EndDialog(kIdCancel); };
    EXPECT_EQ(m_view.RunModalLoop(m_events), kIdCancel);
    inAbout.join();
    ASSERT_NE(hAboutSeen, nullptr);
    EXPECT_EQ(nAnswer, kIdOk);
    // The update dialog's topic is 0x20000 + 102, the about box's 0x20000 + 100; help is never
    // one of the dialog logic's commands.
    const HWND hDlg = m_hDlg;
    EXPECT_EQ(
        asked,
        (std::vector<std::pair<HWND, uint32_t>>{
            {hDlg, 0x20066u}, {hDlg, 0x20066u}, {hAboutSeen, 0x20064u}, {hAboutSeen, 0x20064u}}));
    EXPECT_EQ(m_events.calls, (std::vector<std::string>{"syscommand 16", "cancel"}));
}

TEST(Win32Help, TheHelpFileIsTheProgramsPathWithTheHelpExtension)
{
    const struct {
        const wchar_t* pszExe;
        const wchar_t* pszHelp;
    } cases[] = {
        {L"C:\\Tools\\vqd-display-fw-updater.exe", L"C:\\Tools\\vqd-display-fw-updater.HLP"},
        {L"C:\\v1.04\\updater", L"C:\\v1.04\\updater.HLP"},
        {L"Z:/tmp/updater.x.exe", L"Z:/tmp/updater.x.HLP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Win32HelpFilePath(c.pszExe), c.pszHelp);
}

TEST_F(Win32DialogViewTest, TheUsersActionsAndDeviceChangesReachTheLogicInTheirOrder)
{
    const auto command = [this](int nID, int nCode) {
        PostMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(nID, nCode),
                     reinterpret_cast<LPARAM>(GetDlgItem(m_hDlg, nID)));
    };
    command(IDC_BUTTON_UPDATE, BN_CLICKED);
    command(IDC_COMBO_DEVICE, CBN_SELCHANGE);
    command(IDC_COMBO_DEVICE, CBN_DROPDOWN); // not a selection change: nothing
    command(IDC_COMBO_PACKAGE, CBN_SELCHANGE);
    PostMessageW(m_hDlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    PostMessageW(m_hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(m_hDlg, WM_CLOSE, 0, 0);
    PostMessageW(m_hDlg, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    PostMessageW(m_hDlg, WM_DEVICECHANGE, DBT_CONFIGCHANGED, 0);
    command(IDOK, BN_CLICKED);
    command(IDCANCEL, BN_CLICKED);
    m_events.onCancel = [this] { m_view.EndDialog(kIdCancel); };

    EXPECT_EQ(m_view.RunModalLoop(m_events), kIdCancel);
    EXPECT_EQ(m_events.calls,
              (std::vector<std::string>{"update", "device-sel", "package-sel", "syscommand 16",
                                        "syscommand 61536", "close", "device-change",
                                        "device-change", "ok", "cancel"}));
    // The loop's end takes the window with it; the host no longer carries messages.
    EXPECT_EQ(m_view.Window(), nullptr);
    EXPECT_TRUE(m_host.HasEnded());
}

TEST_F(Win32DialogViewTest, TheDialogShowsWhileTheLoopRunsAndAQuitEndsItWithZero)
{
    bool bShown = false;
    m_events.onCancel = [&] {
        bShown = IsWindowVisible(m_hDlg) != FALSE;
        m_view.PostQuit(0);
    };
    PostMessageW(m_hDlg, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(m_view.RunModalLoop(m_events), 0);
    EXPECT_TRUE(bShown);
}

TEST_F(Win32DialogViewTest, AQuitAskedForBeforeTheLoopEndsItBeforeTheDialogShows)
{
    m_view.PostQuit(0);
    PostMessageW(m_hDlg, WM_COMMAND, MAKEWPARAM(IDC_BUTTON_UPDATE, BN_CLICKED), 0);
    EXPECT_EQ(m_view.RunModalLoop(m_events), 0);
    EXPECT_TRUE(m_events.calls.empty());
}

TEST_F(Win32DialogViewTest, DeviceChangesReachTheLogicWhileABoxWaitsAndNotAfterUnregistering)
{
    int nInBox = -1;
    {
        CBoxAnswerer answerer(kCaption, IDCANCEL, [&](HWND) {
            SendNotifyMessageW(m_hDlg, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            WaitUntilFor([&] { return m_events.nDeviceChanges.load() > 0; });
            nInBox = m_events.nDeviceChanges.load();
        });
        EXPECT_EQ(m_view.MessageBox(L"Press the OK button to start software update.",
                                    kMbOkCancel | kMbIconInformation | kMbDefButton2),
                  kIdCancel);
        EXPECT_TRUE(answerer.Found());
    }
    EXPECT_EQ(nInBox, 1);

    m_view.UnregisterDeviceNotifications();
    SendMessageW(m_hDlg, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(m_events.nDeviceChanges.load(), 1);
}

// The dialog's timer comes through every message loop of the thread, a box's too, to the logic
// that registered for device changes, and comes no more once killed.
TEST_F(Win32DialogViewTest, TheDialogsTimerReachesTheLogicInsideABoxUntilKilled)
{
    m_events.onTimer = [this](uint32_t nID) { m_view.KillTimer(nID); };
    m_view.SetTimer(7, 10);
    {
        CBoxAnswerer answerer(kCaption, IDOK, [&](HWND) {
            WaitUntilFor([&] { return m_events.nTimers.load() > 0; });
        });
        m_view.MessageBox(L"A timer runs out behind this box.", kMbOk);
        EXPECT_TRUE(answerer.Found());
    }
    EXPECT_EQ(m_events.calls, std::vector<std::string>{"timer 7"});
    // Killed inside its handler: nothing of it is left in the queue.
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, m_hDlg, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// A notify window of the logic: records the messages it handles and on which thread.
class CRecordingNotifyWindow final : public INotifyWindow {
public:
    struct CHandled {
        uint32_t uMsg;
        uintptr_t wParam;
        intptr_t lParam;
        DWORD dwThread;
    };
    std::vector<CHandled> handled; // read by the UI thread only
    std::atomic<int> nHandled{0};
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override
    {
        handled.push_back({uMsg, wParam, lParam, GetCurrentThreadId()});
        ++nHandled;
        return static_cast<intptr_t>(uMsg) + 1;
    }
};

TEST_F(Win32DialogViewTest, TheWorkersMessagesAreHandledOnTheUiThreadInOrderAlsoInsideABox)
{
    CRecordingNotifyWindow notify;
    std::future<intptr_t> sent;
    {
        // While the box waits: the worker posts its result after a progress report it sends,
        // which must be handled first, and its send returns the handler's result.
        CBoxAnswerer answerer(kCaption, IDOK, [&](HWND) {
            sent = std::async(std::launch::async, [&] {
                m_host.PostToUi(&notify, WM_UPDATE_PROGRESS, 7, 0);
                const intptr_t n = m_host.SendToUi(&notify, WM_UPDATE_PROGRESS, 7, 0);
                m_host.PostToUi(&notify, WM_UPDATE_RESULT, 7, 1);
                return n;
            });
            ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            WaitUntilFor([&] { return notify.nHandled.load() >= 3; });
        });
        EXPECT_EQ(m_view.MessageBox(L"Update succeeded.", kMbOk | kMbIconInformation), kIdOk);
        EXPECT_TRUE(answerer.Found());
    }
    ASSERT_TRUE(sent.valid());
    EXPECT_EQ(sent.get(), intptr_t{WM_UPDATE_PROGRESS + 1});
    ASSERT_EQ(notify.handled.size(), 3u);
    EXPECT_EQ(notify.handled[0].uMsg, WM_UPDATE_PROGRESS);
    EXPECT_EQ(notify.handled[1].uMsg, WM_UPDATE_PROGRESS);
    EXPECT_EQ(notify.handled[2].uMsg, WM_UPDATE_RESULT);
    EXPECT_EQ(notify.handled[2].lParam, 1);
    for (const auto& h : notify.handled) {
        EXPECT_EQ(h.wParam, 7u);
        EXPECT_EQ(h.dwThread, GetCurrentThreadId());
    }
}

TEST_F(Win32DialogViewTest, AfterTheLoopAWorkersSendReturnsAtOnceUnhandled)
{
    m_view.PostQuit(0);
    m_view.RunModalLoop(m_events);
    CRecordingNotifyWindow notify;
    auto sent = std::async(std::launch::async,
                           [&] { return m_host.SendToUi(&notify, WM_UPDATE_PROGRESS, 1, 0); });
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 0);
    EXPECT_FALSE(m_host.PostToUi(&notify, WM_UPDATE_RESULT, 1, 1));
    m_host.DispatchQueued();
    EXPECT_TRUE(notify.handled.empty());
}

TEST(Win32UiHost, ABoxThatCannotShowGivesTheAnswerThatChangesNothing)
{
    const struct {
        uint32_t uStyle;
        int nAnswer;
    } cases[] = {{kMbOk, kIdOk},
                 {kMbOk | kMbIconWarning, kIdOk},
                 {kMbOkCancel | kMbIconInformation | kMbDefButton2, kIdCancel},
                 {kMbYesNo | kMbIconError, kIdNo}};
    for (const auto& c : cases)
        EXPECT_EQ(Win32UnshownBoxAnswer(c.uStyle), c.nAnswer) << c.uStyle;
}

TEST(Win32UiHost, BoxesCarryTheCaptionTheirStylesButtonsAndTheWarningIconWhenTheyHaveNone)
{
    CWin32UiHost host;
    host.SetCaption(L"host-test");
    const struct {
        uint32_t uStyle;
        std::vector<int> buttons;
        int nDefault;
    } cases[] = {{kMbOk, {IDOK}, IDOK},
                 {kMbOkCancel | kMbIconInformation | kMbDefButton2, {IDOK, IDCANCEL}, IDCANCEL},
                 {kMbYesNo | kMbIconError, {IDYES, IDNO}, IDYES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uStyle);
        std::vector<int> buttons;
        int nDefault = 0;
        std::wstring strText;
        bool bIcon = false;
        CBoxAnswerer answerer(L"host-test", c.buttons.back(), [&](HWND hBox) {
            for (HWND h = GetWindow(hBox, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
                wchar_t szClass[32] = {};
                GetClassNameW(h, szClass, 32);
                const auto style = GetWindowLongPtrW(h, GWL_STYLE);
                if (lstrcmpiW(szClass, L"Button") == 0 && IsWindowVisible(h)) {
                    buttons.push_back(GetDlgCtrlID(h));
                    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                        nDefault = GetDlgCtrlID(h);
                }
                if (lstrcmpiW(szClass, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
                    IsWindowVisible(h) && SendMessageW(h, STM_GETICON, 0, 0) != 0)
                    bIcon = true;
            }
            strText = WindowTextOf(GetDlgItem(hBox, 0xFFFF));
        });
        EXPECT_EQ(host.ShowMessageBox(L"There are no devices.", c.uStyle), c.buttons.back());
        ASSERT_TRUE(answerer.Found());
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(nDefault, c.nDefault);
        EXPECT_EQ(strText, L"There are no devices.");
        // Every box has an icon: a style without one gets the warning icon.
        EXPECT_TRUE(bIcon);
    }
}

} // namespace
