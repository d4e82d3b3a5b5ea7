#include "app/about_box.h"
#include "app/application.h"
#include "app/dialog_view.h"
#include "app/missing_libraries.h"
#include "app/monitor_detection.h"
#include "app/update_dialog.h"
#include "core/utf8.h"
#include "device/target_camera.h"
#include "images/data_info.h"
#include "images/firmware/embedded_resources.h"
#include "sim/sim_display.h"
#include "ui/tty/tty_dialog_model.h"
#include "ui/tty/tty_model_controls.h"
#include "ui/tty/tty_ui_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct CRecordedBox {
    std::wstring strText;
    uint32_t uStyle;
    int nAnswer;
};

// A dialog view for tests: it keeps the controls' state, records every box with its style and
// answers it from a script, and runs its modal loop on a terminal UI host, so that the worker's
// messages and device changes arrive as they do in the program.
class CScriptedDialogView final : public CTtyModelControls<IDialogView>, public ITtyInputSink {
public:
    // The host answers the device object's boxes as given: at once, or from keys posted to it.
    explicit CScriptedDialogView(ETtyAnswers hostAnswers = ETtyAnswers::kYes)
        : m_host(m_console, hostAnswers)
    {
        m_host.SetInputSink(this);
    }

    CTtyUiHost& Host() { return m_host; }

    // Answers of the boxes to come, in order; a box without one gets OK or Yes.
    std::deque<int> answers;
    // Called at each repaint of the progress bar, with its position.
    std::function<void(int)> onProgress;
    // Called when the modal loop starts, before it serves anything: the user's first action.
    std::function<void(IDialogEvents&)> onLoopStart;
    // Called inside each box of the dialog before it is answered, as its nested loop would
    // handle what arrives meanwhile.
    std::function<void(const std::wstring&)> onBox;

    std::vector<CRecordedBox> boxes;
    std::vector<std::wstring> progressTexts;
    std::vector<std::pair<int, int>> progressRanges;
    std::vector<std::pair<uint32_t, uint32_t>> timersSet; // id and time, in order
    bool bQuit = false;
    int nQuitCode = -1;
    std::optional<int> endResult;
    bool bNotificationsRegistered = false;
    bool bKeptAwake = false;
    // The program's string table as this view's resources hold it.
    std::map<int, std::wstring> strings{{IDS_ABOUTBOX, kAboutBoxMenuText}};
    // The window's set-up steps, in their order: "menu", "icons", "awake".
    std::vector<std::string> setupSteps;
    std::vector<std::pair<uint32_t, std::wstring>> systemMenu;
    std::wstring strCaption;
    struct CAbout {
        std::wstring strCaption, strVersion, strCopyright;
    };
    std::vector<CAbout> abouts;

    void SetMessageBoxCaption(const std::wstring& s) override { strCaption = s; }
    void RegisterDeviceNotifications(IDialogEvents& events) override
    {
        bNotificationsRegistered = true;
        m_pDeviceEvents = &events;
    }
    void UnregisterDeviceNotifications() override
    {
        bNotificationsRegistered = false;
        m_pDeviceEvents = nullptr;
    }
    // The dialog's timers run on the terminal host, as in the program: a test makes them run
    // out with Host().RunTimersNow() or a key, never by waiting.
    void SetTimer(uint32_t nIDEvent, uint32_t nElapseMs) override
    {
        timersSet.emplace_back(nIDEvent, nElapseMs);
        m_host.SetTimer(nIDEvent, std::chrono::milliseconds(nElapseMs));
    }
    void KillTimer(uint32_t nIDEvent) override { m_host.KillTimer(nIDEvent); }
    std::wstring LoadResourceString(int nID) const override
    {
        const auto it = strings.find(nID);
        return it != strings.end() ? it->second : std::wstring();
    }
    void KeepDisplayAwake() override
    {
        bKeptAwake = true;
        setupSteps.emplace_back("awake");
    }
    void AppendSystemMenuItem(uint32_t nID, const wchar_t* psz) override
    {
        systemMenu.emplace_back(nID, psz);
        setupSteps.emplace_back("menu");
    }
    void SetWindowIcons() override { setupSteps.emplace_back("icons"); }
    // The controls live in the terminal's model of the dialog, as in the program; the ranges
    // the progress bar is given are kept as well.
    void SetProgressRange(int nLower, int nUpper) override
    {
        progressRanges.emplace_back(nLower, nUpper);
        CTtyModelControls::SetProgressRange(nLower, nUpper);
    }
    void UpdateWindow() override
    {
        progressTexts.push_back(GetControlText(IDC_PROGRESS));
        if (onProgress)
            onProgress(m_model.ProgressPos());
    }
    int MessageBox(const wchar_t* pszText, uint32_t uStyle) override
    {
        CRecordedBox box{pszText, uStyle, 0};
        if (onBox)
            onBox(pszText);
        // The answer is the user's key: what came while the box waited has settled by then.
        m_host.RunTimersNow();
        if (!answers.empty()) {
            box.nAnswer = answers.front();
            answers.pop_front();
        } else {
            box.nAnswer = (uStyle & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
        }
        boxes.push_back(box);
        return box.nAnswer;
    }
    int ShowAboutBox(const wchar_t* c, const wchar_t* v, const wchar_t* r) override
    {
        abouts.push_back({c, v, r});
        return kIdOk;
    }
    int RunModalLoop(IDialogEvents& events) override
    {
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
        m_host.EndLoop(nResult);
    }
    void PostQuit(int nCode) override
    {
        bQuit = true;
        nQuitCode = nCode;
        m_host.PostQuit(nCode);
    }

    void OnKey(int) override {}
    void OnDeviceChange() override
    {
        if (m_pDeviceEvents != nullptr)
            m_pDeviceEvents->OnDeviceChange();
    }
    bool OnIdle() override { return false; }
    void OnTimer(uint32_t nIDEvent) override
    {
        if (m_pDeviceEvents != nullptr)
            m_pDeviceEvents->OnTimer(nIDEvent);
    }

    std::vector<std::wstring> ListTexts(int nID) const { return m_model.ListTexts(nID); }
    std::vector<std::wstring> BoxTexts() const
    {
        std::vector<std::wstring> texts;
        for (const auto& box : boxes)
            texts.push_back(box.strText);
        return texts;
    }

private:
    std::ostringstream m_out;
    CTtyConsole m_console{m_out, false};
    CTtyUiHost m_host;
    IDialogEvents* m_pEvents = nullptr;
    IDialogEvents* m_pDeviceEvents = nullptr;
};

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
    EXPECT_EQ(m_view.boxes[0].uStyle, kMbIconWarning);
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

// A platform that lacks a library the display is reached through says so instead of sending the
// user to the cables; the monitor check still comes first.
TEST_F(UpdateDialogWithoutDeviceTest, AMissingLibraryIsNamedInsteadOfTheNoDevicesBox)
{
    CMissingLibraries missing;
    missing.ftdiDriver.state = CLibraryState::EState::kMissing;
    missing.usbAccessLibrary.state = CLibraryState::EState::kMissing;
    const std::wstring strReason = MissingLibrariesText(missing);

    auto dlg = MakeDialog(1);
    dlg.SetNoDevicesReason(strReason);
    dlg.OnCreate();
    dlg.OnInitDialog();
    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].strText, strReason);
    EXPECT_EQ(m_view.boxes[0].uStyle, kMbOk | kMbIconError);
    EXPECT_TRUE(m_view.bQuit);
    EXPECT_EQ(dlg.Outcome(), EDialogOutcome::kNoDevices);

    m_view.boxes.clear();
    auto noMonitor = MakeDialog(0);
    noMonitor.SetNoDevicesReason(strReason);
    noMonitor.OnInitDialog();
    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].uStyle, kMbIconWarning) << "the not-found box, not the library's";
}

// The platform's explanation of an empty list (a display listed but not open to the user) is
// asked at each empty list and told instead of the no-devices box; when it has none the box is
// the dialog's own, and a reason set at start-up (a missing library) comes before it.
TEST_F(UpdateDialogWithoutDeviceTest, ThePlatformsExplanationOfAnEmptyListReplacesTheNoDevicesBox)
{
    const std::wstring strExplanation = L"The display is there, but not open to this user.";
    const struct {
        const char* pszName;
        std::wstring strReason;
        std::wstring strExplanation;
        std::wstring strShown;
        uint32_t uStyle;
        int nAsked;
    } cases[] = {
        {"explained", L"", strExplanation, strExplanation, kMbOk | kMbIconError, 1},
        {"nothing to explain", L"", L"",
         L"There are no devices.\nPlease connect VQ Display device via USB.", 0u, 1},
        {"a missing library first", L"FTD2XX.dll is missing.", strExplanation,
         L"FTD2XX.dll is missing.", kMbOk | kMbIconError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_view.boxes.clear();
        int nAsked = 0;
        auto dlg = MakeDialog(1);
        dlg.SetNoDevicesReason(c.strReason);
        dlg.SetNoDevicesExplanation([&nAsked, &c] {
            ++nAsked;
            return c.strExplanation;
        });
        dlg.OnCreate();
        dlg.OnInitDialog();
        ASSERT_EQ(m_view.boxes.size(), 1u);
        EXPECT_EQ(m_view.boxes[0].strText, c.strShown);
        EXPECT_EQ(m_view.boxes[0].uStyle, c.uStyle);
        EXPECT_EQ(nAsked, c.nAsked);
        EXPECT_EQ(dlg.Outcome(), EDialogOutcome::kNoDevices);
    }
}

TEST(MissingLibraries, NamesEachMissingLibraryAndWhatInstallsIt)
{
    using enum CLibraryState::EState;
    EXPECT_EQ(MissingLibrariesText(CMissingLibraries{}), L"");
    const CLibraryState missingOne{kMissing, false, {}, 0};
    const struct {
        CMissingLibraries missing;
        std::vector<const wchar_t*> named;
        std::vector<const wchar_t*> notNamed;
    } cases[] = {
        {{missingOne, {}, {}}, {L"FTD2XX.dll) is missing", L"D2XX driver"}, {L"StCamD", L"StUSBD"}},
        {{{}, missingOne, {}}, {L"StCamD.dll) is missing", L"camera driver package"}, {L"FTD2XX"}},
        {{{}, {}, missingOne}, {L"StUSBD.dll) is missing", L"folder of this program"}, {L"StCamD"}},
        {{missingOne, missingOne, missingOne}, {L"FTD2XX.dll", L"StCamD.dll", L"StUSBD.dll"}, {}},
    };
    for (const auto& c : cases) {
        const std::wstring text = MissingLibrariesText(c.missing);
        for (const wchar_t* psz : c.named)
            EXPECT_NE(text.find(psz), std::wstring::npos) << ToUtf8(psz) << "\n" << ToUtf8(text);
        for (const wchar_t* psz : c.notNamed)
            EXPECT_EQ(text.find(psz), std::wstring::npos) << ToUtf8(psz) << "\n" << ToUtf8(text);
        EXPECT_NE(text.find(L"start the updater again"), std::wstring::npos);
    }
}

// A library that is there but will not load is not called missing: the user learns what to do
// instead, above all to start the updater of the library's bitness.
TEST(MissingLibraries, SaysWhyALibraryThatIsThereCannotBeLoaded)
{
    using enum CLibraryState::EState;
    const std::wstring own = sizeof(void*) == 8 ? L"64-bit" : L"32-bit";
    CMissingLibraries x86Camera;
    x86Camera.cameraLibrary = {kOtherBitness, false, {}, 0};
    CMissingLibraries x64Camera;
    x64Camera.cameraLibrary = {kOtherBitness, true, {}, 0};
    CMissingLibraries cameraWithoutUsbAccess;
    cameraWithoutUsbAccess.cameraLibrary = {kDependencyMissing, false, L"stusbd.DLL", 0};
    cameraWithoutUsbAccess.usbAccessLibrary = {kMissing, false, {}, 0};
    CMissingLibraries cameraWithoutOther;
    cameraWithoutOther.cameraLibrary = {kDependencyMissing, false, L"StApi.dll", 0};
    CMissingLibraries cameraWithoutUnknown;
    cameraWithoutUnknown.cameraLibrary = {kDependencyMissing, false, {}, 0};
    CMissingLibraries usbWithX86Dependency;
    usbWithX86Dependency.usbAccessLibrary = {kDependencyBitness, false, L"StApi.dll", 0};
    CMissingLibraries brokenDriver;
    brokenDriver.ftdiDriver = {kUnusable, false, {}, 127};
    const struct {
        const char* pszWhat;
        const CMissingLibraries& missing;
        std::wstring strLine; // the library's whole line
    } cases[] = {
        {"32-bit camera library", x86Camera,
         L"- the camera library (StCamD.dll) is a 32-bit library, which this " + own +
             L" updater cannot load: use the 32-bit updater, vqd-display-fw-updater-x86.exe, "
             L"instead;\n"},
        {"64-bit camera library", x64Camera,
         L"- the camera library (StCamD.dll) is a 64-bit library, which this " + own +
             L" updater cannot load: use the 64-bit updater, vqd-display-fw-updater.exe, "
             L"instead;\n"},
        {"camera library without the USB access library", cameraWithoutUsbAccess,
         L"- the camera library (StCamD.dll) cannot be loaded: stusbd.DLL, which it needs, was not "
         L"found; copy StUSBD.dll from the VQ Display camera driver package into the folder of "
         L"this program;\n"},
        {"camera library without another library", cameraWithoutOther,
         L"- the camera library (StCamD.dll) cannot be loaded: StApi.dll, which it needs, was not "
         L"found; install the VQ Display camera driver package again;\n"},
        {"camera library without a library the system did not name", cameraWithoutUnknown,
         L"- the camera library (StCamD.dll) cannot be loaded: a library it needs was not found; "
         L"install the VQ Display camera driver package again;\n"},
        {"USB access library with a dependency of the other bitness", usbWithX86Dependency,
         L"- the USB access library (StUSBD.dll) cannot be loaded: StApi.dll, which it needs, is a "
         L"32-bit library, which this " +
             own +
             L" updater cannot load; copy it again from the VQ Display camera driver package into "
             L"the folder of this program;\n"},
        {"a driver without an entry point", brokenDriver,
         L"- the FTDI D2XX driver (FTD2XX.dll) is there but cannot be used (Windows error 127): "
         L"install the D2XX driver for Windows from FTDI again;\n"},
    };
    for (const auto& c : cases) {
        const std::wstring text = MissingLibrariesText(c.missing);
        EXPECT_NE(text.find(c.strLine), std::wstring::npos) << c.pszWhat << ":\n" << ToUtf8(text);
        EXPECT_TRUE(text.starts_with(L"VQ Display cannot be reached:\n")) << c.pszWhat;
        EXPECT_TRUE(text.ends_with(L"Put that right, then start the updater again.")) << c.pszWhat;
    }
    // Each library that is not there for the program has its line, in the order of the box.
    const std::wstring both = MissingLibrariesText(cameraWithoutUsbAccess);
    const size_t nCamera = both.find(L"- the camera library");
    const size_t nUsb = both.find(L"- the USB access library (StUSBD.dll) is missing: copy it");
    EXPECT_NE(nCamera, std::wstring::npos);
    EXPECT_NE(nUsb, std::wstring::npos);
    EXPECT_LT(nCamera, nUsb);
}

TEST_F(UpdateDialogWithoutDeviceTest, InitialisationAddsTheAboutItemAndKeepsTheDisplayAwake)
{
    auto dlg = MakeDialog(0);
    dlg.OnInitDialog();
    ASSERT_EQ(m_view.systemMenu.size(), 1u);
    EXPECT_EQ(m_view.systemMenu[0].first, 0x0010u);
    EXPECT_EQ(m_view.systemMenu[0].second, L"About vqd_display_updater...");
    EXPECT_TRUE(m_view.bKeptAwake);
    // The icons come after the system menu, before anything the user could see of the start.
    EXPECT_EQ(m_view.setupSteps, (std::vector<std::string>{"menu", "icons", "awake"}));
}

TEST_F(UpdateDialogWithoutDeviceTest, TheAboutItemsTextIsTheStringTablesAndWithoutItThereIsNone)
{
    struct CCase {
        const char* pszTable;
        std::map<int, std::wstring> strings;
        std::vector<std::pair<uint32_t, std::wstring>> menu;
    };
    const CCase cases[] = {
        {"another text",
         {{IDS_ABOUTBOX, L"About the updater..."}},
         {{0x0010u, L"About the updater..."}}},
        {"an empty string", {{IDS_ABOUTBOX, L""}}, {}},
        {"no string", {}, {}},
    };
    for (const CCase& c : cases) {
        CScriptedDialogView view;
        view.strings = c.strings;
        CvqddisplayfwupdaterDlg dlg(
            view, [] { return nullptr; }, [] { return 0u; });
        dlg.OnInitDialog();
        EXPECT_EQ(view.systemMenu, c.menu) << c.pszTable;
        EXPECT_EQ(view.setupSteps.back(), "awake") << c.pszTable;
    }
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

// A device object over the simulated display that carries the packages a test gives it, so
// that the rules that look at several packages can be seen.
class CPackagedCamera final : public CTargetCameraBase {
public:
    static std::unique_ptr<CTargetCameraBase> Open(CDeviceContext& platform,
                                                   std::vector<FirmwarePackage> packages)
    {
        D2xxHandle hFtdi = nullptr;
        platform.d2xx.Open(0, &hFtdi);
        if (hFtdi == nullptr)
            return nullptr;
        CD2xxChannel ftdi(platform.d2xx, hFtdi);
        const CameraHandle hCamera = platform.camera.Open(0);
        if (hCamera == kCameraHandleInvalid)
            return nullptr;
        std::unique_ptr<CPackagedCamera> pCamera(
            new CPackagedCamera(platform, std::move(ftdi), hCamera));
        std::swprintf(pCamera->m_szName, std::size(pCamera->m_szName), L"VQ Display(0)");
        pCamera->m_packages = std::move(packages);
        return pCamera;
    }

private:
    using CTargetCameraBase::CTargetCameraBase;
    void AddPackages() override {}
};

// The dialog over the real device object and the simulated display. The device object's own
// boxes (discovery, USB 3.0 check) go to the view's host, which answers them with Yes or OK.
class UpdateDialogTest : public ::testing::Test {
protected:
    void Start(SimDisplayOptions options = {},
               std::optional<std::vector<FirmwarePackage>> packages = std::nullopt)
    {
        // Each start is a fresh run: the dialog and its device objects go before the platform,
        // the display and the view they use.
        m_pDlg.reset();
        m_pPlatform.reset();
        m_pSim.reset();
        m_pView = std::make_unique<CScriptedDialogView>(m_hostAnswers);
        m_pSim = std::make_unique<CSimDisplay>(options);
        m_pPlatform = std::make_unique<CDeviceContext>(
            m_pSim->Platform(m_pView->Host(), EmbeddedResources()), std::filesystem::path());
        m_pDlg = std::make_unique<CvqddisplayfwupdaterDlg>(
            *m_pView,
            [this, packages]() -> std::unique_ptr<CTargetCameraBase> {
                ++m_nCreated;
                if (packages)
                    return CPackagedCamera::Open(*m_pPlatform, *packages);
                return CTargetCamera::Create(*m_pPlatform);
            },
            [this] { return FindMonitor(m_pSim->Monitors()); });
        m_pDlg->OnCreate();
        m_pDlg->OnInitDialog();
    }
    static SimDisplayOptions DisplayRunning(const char* pszVersion)
    {
        SimDisplayOptions options;
        options.versionText = pszVersion;
        return options;
    }
    CTargetCameraBase* Device(int nIndex = 0)
    {
        return reinterpret_cast<CTargetCameraBase*>(
            m_pView->ListGetItemData(IDC_COMBO_DEVICE, nIndex));
    }
    std::wstring Line() const { return m_pView->GetControlText(IDC_STATIC_VERSION); }
    bool UpdateEnabled() const { return m_pView->IsControlEnabled(IDC_BUTTON_UPDATE); }
    size_t UpToDateBoxes() const
    {
        size_t n = 0;
        for (const CRecordedBox& box : m_pView->boxes)
            n += box.strText == L"The device firmware is up to date." &&
                 box.uStyle == kMbIconInformation;
        return n;
    }

    // Members in this order: the dialog goes first, and with it the device objects, before the
    // platform, the display and the view they use.
    std::unique_ptr<CScriptedDialogView> m_pView;
    std::unique_ptr<CSimDisplay> m_pSim;
    std::unique_ptr<CDeviceContext> m_pPlatform;
    std::unique_ptr<CvqddisplayfwupdaterDlg> m_pDlg;
    int m_nCreated = 0;
    ETtyAnswers m_hostAnswers = ETtyAnswers::kYes;
};

TEST_F(UpdateDialogTest, VersionLineAndUpdateButtonFollowTheDisplaysVersion)
{
    struct CCase {
        const char* pszDisplay; // what the display answers; null: it refuses, and the user
                                // chooses to update all the same
        const wchar_t* pszLine;
        bool bEnabled;
    };
    const CCase cases[] = {
        {"01.02.00", L"010400", true},
        {"01.03.09", L"010400", true},
        {"01.04.00", L"010400", false},
        {"01.05.00", L"010500(New) -> 010400(Old)", false},
        {"10.00.00", L"100000(New) -> 010400(Old)", false},
        {nullptr, L"010400", true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszDisplay != nullptr ? c.pszDisplay : "unknown");
        CScriptedDialogView view;
        SimDisplayOptions options;
        if (c.pszDisplay != nullptr)
            options.versionText = c.pszDisplay;
        else
            options.serialFault = ESimSerialFault::Refuse;
        CSimDisplay sim(options);
        CDeviceContext platform(sim.Platform(view.Host(), EmbeddedResources()),
                                std::filesystem::path());
        CvqddisplayfwupdaterDlg dlg(
            view,
            [&platform]() -> std::unique_ptr<CTargetCameraBase> {
                return CTargetCamera::Create(platform);
            },
            [] { return 1u; });
        ASSERT_TRUE(dlg.OnInitDialog());

        EXPECT_EQ(view.GetControlText(IDC_STATIC_VERSION), c.pszLine);
        EXPECT_EQ(view.IsControlEnabled(IDC_BUTTON_UPDATE), c.bEnabled);
        if (c.bEnabled) {
            EXPECT_TRUE(view.boxes.empty());
            EXPECT_EQ(dlg.Outcome(), EDialogOutcome::kReady);
        } else {
            ASSERT_EQ(view.boxes.size(), 1u);
            EXPECT_EQ(view.boxes[0].strText, L"The device firmware is up to date.");
            EXPECT_EQ(view.boxes[0].uStyle, kMbIconInformation);
            EXPECT_EQ(dlg.Outcome(), EDialogOutcome::kUpToDate);
        }
        if (c.pszDisplay == nullptr) {
            auto* pDev =
                reinterpret_cast<CTargetCameraBase*>(view.ListGetItemData(IDC_COMBO_DEVICE, 0));
            EXPECT_EQ(pDev->DispFwVersion(), kDispFwVersionUnknown);
        }
        EXPECT_FALSE(view.bQuit);
    }
}

TEST_F(UpdateDialogTest, OneDisplayWithTheBuiltInPackageListsBothWithTheListsDisabled)
{
    Start();
    EXPECT_EQ(m_pView->ListTexts(IDC_COMBO_DEVICE), std::vector<std::wstring>{L"VQ Display(0)"});
    EXPECT_EQ(m_pView->ListGetCurSel(IDC_COMBO_DEVICE), 0);
    EXPECT_FALSE(m_pView->IsControlEnabled(IDC_COMBO_DEVICE));
    EXPECT_EQ(m_pView->ListTexts(IDC_COMBO_PACKAGE), std::vector<std::wstring>{L"v1.04.00"});
    EXPECT_EQ(m_pView->ListGetCurSel(IDC_COMBO_PACKAGE), 0);
    EXPECT_FALSE(m_pView->IsControlEnabled(IDC_COMBO_PACKAGE));
    EXPECT_EQ(m_pView->Model().Focus(), IDC_BUTTON_UPDATE);
    EXPECT_EQ(m_nCreated, 2); // the second call finds the display already held
}

const CDispFwInfo kDisp010300(0x010300, 350, 0, 1, L"v1.03.00");
const CDispFwInfo kDisp010400(0x010400, 350, 0, 1, L"v1.04.00");
const CDispFwInfo kDisp010600(0x010600, 350, 0, 1, L"v1.06.00");

TEST_F(UpdateDialogTest, UpdateButtonFollowsTheFirstPackageWhileTheLineFollowsTheSelectedOne)
{
    struct CCase {
        const char* pszName;
        std::vector<FirmwarePackage> packages;
        std::vector<const wchar_t*> lines; // for selection 0, 1
        bool bEnabled;                     // for every selection
    };
    const CCase cases[] = {
        {"first package older",
         {{L"v1.04.00", &kDisp010400, &g_FX3Info}, {L"v1.06.00", &kDisp010600, &g_FX3Info}},
         {L"010500(New) -> 010400(Old)", L"010600"},
         false},
        {"first package newer",
         {{L"v1.06.00", &kDisp010600, &g_FX3Info}, {L"v1.03.00", &kDisp010300, &g_FX3Info}},
         {L"010600", L"010500(New) -> 010300(Old)"},
         true},
        {"first package without a display image",
         {{L"FX3 only", nullptr, &g_FX3Info}, {L"v1.03.00", &kDisp010300, &g_FX3Info}},
         {L"N.A.", L"010500(New) -> 010300(Old)"},
         true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CScriptedDialogView view;
        CSimDisplay sim(DisplayRunning("01.05.00"));
        CDeviceContext platform(sim.Platform(view.Host(), EmbeddedResources()),
                                std::filesystem::path());
        CvqddisplayfwupdaterDlg dlg(
            view, [&]() { return CPackagedCamera::Open(platform, c.packages); }, [] { return 1u; });
        dlg.OnInitDialog();
        EXPECT_TRUE(view.IsControlEnabled(IDC_COMBO_PACKAGE)); // two entries
        EXPECT_EQ(view.ListGetCount(IDC_COMBO_PACKAGE), 2);
        for (int nSel : {0, 1, 0}) {
            view.ListSetCurSel(IDC_COMBO_PACKAGE, nSel);
            dlg.OnCbnSelchangePackage();
            EXPECT_EQ(dlg.PackageSel(), nSel);
            EXPECT_EQ(view.GetControlText(IDC_STATIC_VERSION), c.lines[static_cast<size_t>(nSel)])
                << nSel;
            EXPECT_EQ(view.IsControlEnabled(IDC_BUTTON_UPDATE), c.bEnabled) << nSel;
        }
        // Every showing of a disabled button tells the user again.
        const size_t nUpToDate = c.bEnabled ? 0 : 4;
        EXPECT_EQ(view.boxes.size(), nUpToDate);
    }
}

TEST_F(UpdateDialogTest, ADeviceSelectionChangeShowsTheFirstPackageAgain)
{
    Start(DisplayRunning("01.02.00"),
          std::vector<FirmwarePackage>{{L"v1.06.00", &kDisp010600, &g_FX3Info},
                                       {L"v1.03.00", &kDisp010300, &g_FX3Info}});
    m_pView->ListSetCurSel(IDC_COMBO_PACKAGE, 1);
    m_pDlg->OnCbnSelchangePackage();
    EXPECT_EQ(Line(), L"010300");
    m_pDlg->OnCbnSelchangeDevice();
    EXPECT_EQ(m_pDlg->PackageSel(), 0);
    EXPECT_EQ(m_pView->ListGetCurSel(IDC_COMBO_PACKAGE), 0);
    EXPECT_EQ(Line(), L"010600");
}

TEST_F(UpdateDialogTest, CancelInTheConfirmationLeavesEverythingAsItWas)
{
    Start();
    const std::wstring strLine = Line();
    const auto devices = m_pView->ListTexts(IDC_COMBO_DEVICE);
    const auto packages = m_pView->ListTexts(IDC_COMBO_PACKAGE);
    const bool bDeviceList = m_pView->IsControlEnabled(IDC_COMBO_DEVICE);
    const bool bPackageList = m_pView->IsControlEnabled(IDC_COMBO_PACKAGE);
    CTargetCameraBase* pDev = Device();

    m_pView->answers = {kIdCancel};
    m_pDlg->OnBnClickedUpdate();

    ASSERT_EQ(m_pView->boxes.size(), 1u);
    EXPECT_EQ(m_pView->boxes[0].strText,
              L"Press the OK button to start software update.\r\nPlease DO NOT shutdown or "
              L"disconnect VQ Display during update, this may cause any failure.");
    EXPECT_EQ(m_pView->boxes[0].uStyle, kMbOkCancel | kMbIconInformation | kMbDefButton2);
    EXPECT_EQ(Line(), strLine);
    EXPECT_TRUE(UpdateEnabled());
    EXPECT_EQ(m_pView->ListTexts(IDC_COMBO_DEVICE), devices);
    EXPECT_EQ(m_pView->ListTexts(IDC_COMBO_PACKAGE), packages);
    EXPECT_EQ(m_pView->IsControlEnabled(IDC_COMBO_DEVICE), bDeviceList);
    EXPECT_EQ(m_pView->IsControlEnabled(IDC_COMBO_PACKAGE), bPackageList);
    EXPECT_EQ(Device(), pDev);
    EXPECT_FALSE(m_pDlg->IsUpdating());
    EXPECT_FALSE(m_pView->bQuit);
    EXPECT_TRUE(m_pView->progressTexts.empty());
    EXPECT_EQ(m_pSim->Fx3().TransferCount(), 0u); // nothing was written
}

TEST_F(UpdateDialogTest, ProgressIsClampedToTheBarAndCaptionedWithItsPercentage)
{
    Start();
    struct CCase {
        float fPercent;
        const wchar_t* pszCaption;
        int nPos;
    };
    const CCase cases[] = {
        {-5.0f, L"Writing Firmware data[0%]", 0},
        {-0.5f, L"Writing Firmware data[0%]", 0},
        {0.0f, L"Writing Firmware data[0%]", 0},
        {42.9f, L"Writing Firmware data[42%]", 42},
        {99.99f, L"Writing Firmware data[99%]", 99},
        {100.0f, L"Writing Firmware data[100%]", 100},
        {150.0f, L"Writing Firmware data[100%]", 100},
        {70000.0f, L"Writing Firmware data[100%]", 100},
        {std::numeric_limits<float>::quiet_NaN(), L"Writing Firmware data[0%]", 0},
    };
    CTargetCameraBase* pDev = Device();
    for (const CCase& c : cases) {
        // Not updating, so the report reaches no window by itself; the dialog is handed it.
        pDev->SetProgress(c.fPercent, L"Writing Firmware data");
        EXPECT_EQ(m_pDlg->HandleMessage(WM_UPDATE_PROGRESS, reinterpret_cast<uintptr_t>(pDev), 0),
                  0);
        EXPECT_EQ(m_pView->GetControlText(IDC_PROGRESS), c.pszCaption) << c.fPercent;
        EXPECT_EQ(m_pView->GetProgressPos(), c.nPos) << c.fPercent;
        EXPECT_EQ(m_pView->progressRanges.back(), std::make_pair(0, 100));
    }
    EXPECT_EQ(m_pView->progressTexts.size(), std::size(cases)); // repainted at every report
}

TEST_F(UpdateDialogTest, DeviceChangeWhileIdleRebuildsTheListsAndResetsThePackageSelection)
{
    Start(DisplayRunning("01.02.00"),
          std::vector<FirmwarePackage>{{L"v1.06.00", &kDisp010600, &g_FX3Info},
                                       {L"v1.03.00", &kDisp010300, &g_FX3Info}});
    m_pView->ListSetCurSel(IDC_COMBO_PACKAGE, 1);
    m_pDlg->OnCbnSelchangePackage();
    const int nCreatedBefore = m_nCreated;

    EXPECT_TRUE(m_pDlg->OnDeviceChange());
    m_pView->Host().RunTimersNow();

    EXPECT_EQ(m_pDlg->PackageSel(), 0);
    EXPECT_EQ(m_pView->ListGetCurSel(IDC_COMBO_PACKAGE), 0);
    EXPECT_EQ(Line(), L"010600");
    // The old object went before the factory ran again, so the display opened anew.
    EXPECT_EQ(m_nCreated, nCreatedBefore + 2);
    EXPECT_EQ(m_pView->ListGetCount(IDC_COMBO_DEVICE), 1);
    EXPECT_EQ(m_pView->ListGetCount(IDC_COMBO_PACKAGE), 2);
    EXPECT_FALSE(m_pView->bQuit);
}

TEST_F(UpdateDialogTest, DeviceChangeWhileIdleWithTheDisplayGoneQuitsWithTheNoDevicesBox)
{
    Start();
    m_pSim->Unplug();
    m_pDlg->OnDeviceChange();
    m_pView->Host().RunTimersNow();
    ASSERT_FALSE(m_pView->boxes.empty());
    EXPECT_EQ(m_pView->boxes.back().strText,
              L"There are no devices.\nPlease connect VQ Display device via USB.");
    EXPECT_EQ(m_pView->ListGetCount(IDC_COMBO_DEVICE), 0);
    EXPECT_TRUE(m_pView->bQuit);
    EXPECT_EQ(m_pDlg->Outcome(), EDialogOutcome::kNoDevices);
}

// One plug reaches the dialog as a burst of changes, and so does every other device: each
// rebuild opens the display again and asks its version over the serial line, so a burst is
// rebuilt once, when the dialog's timer runs out after the last change.
TEST_F(UpdateDialogTest, ABurstOfDeviceChangesWhileIdleRebuildsOnceItHasSettled)
{
    Start();
    const uint32_t nQueriesBefore = m_pSim->Serial().QueryCount();
    const int nCreatedBefore = m_nCreated;
    CTargetCameraBase* pBefore = Device();

    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(m_pDlg->OnDeviceChange());

    // Nothing yet: each change set the settling timer again.
    EXPECT_EQ(m_pSim->Serial().QueryCount(), nQueriesBefore);
    EXPECT_EQ(m_nCreated, nCreatedBefore);
    EXPECT_EQ(Device(), pBefore);
    const std::vector<std::pair<uint32_t, uint32_t>> tenTimes(
        10, {kDeviceChangeSettleTimer, kDeviceChangeSettleMs});
    EXPECT_EQ(m_pView->timersSet, tenTimes);
    ASSERT_TRUE(m_pView->Host().IsTimerSet(kDeviceChangeSettleTimer));

    m_pView->Host().RunTimersNow();
    EXPECT_EQ(m_pSim->Serial().QueryCount(), nQueriesBefore + 1) << "one serial query";
    EXPECT_EQ(m_nCreated, nCreatedBefore + 2) << "one discovery: the display, then none more";
    EXPECT_FALSE(m_pView->Host().IsTimerSet(kDeviceChangeSettleTimer)) << "killed when it ran";
    EXPECT_EQ(m_pView->ListGetCount(IDC_COMBO_DEVICE), 1);

    // The timer does not come back by itself; a timer of someone else's is not the dialog's.
    m_pDlg->OnTimer(kDeviceChangeSettleTimer);
    m_pDlg->OnTimer(kDeviceChangeSettleTimer + 1);
    m_pView->Host().RunTimersNow();
    EXPECT_EQ(m_pSim->Serial().QueryCount(), nQueriesBefore + 1);
    EXPECT_FALSE(m_pView->bQuit);
}

// Once the dialog has posted its quit (here after the no-devices box of a rebuild), changes that
// settle later rebuild nothing more, and a destroyed dialog leaves no timer behind.
TEST_F(UpdateDialogTest, ChangesSettlingAfterTheQuitRebuildNothing)
{
    Start();
    m_pSim->Unplug();
    m_pDlg->OnDeviceChange();
    m_pView->Host().RunTimersNow();
    ASSERT_TRUE(m_pView->bQuit);
    const size_t nBoxes = m_pView->boxes.size();
    const int nCreated = m_nCreated;

    m_pDlg->OnDeviceChange();
    m_pView->Host().RunTimersNow();
    EXPECT_EQ(m_pView->boxes.size(), nBoxes);
    EXPECT_EQ(m_nCreated, nCreated);

    m_pDlg->OnDeviceChange();
    m_pDlg->OnDestroy();
    EXPECT_FALSE(m_pView->Host().IsTimerSet(kDeviceChangeSettleTimer));
}

// A whole run of the modal loop: the user presses Update at once; the view's hooks act while
// the worker reports.
class UpdateDialogRunTest : public UpdateDialogTest {
protected:
    int RunWithUpdate()
    {
        m_pView->onLoopStart = [](IDialogEvents& events) { events.OnBnClickedUpdate(); };
        const int nResult = m_pView->RunModalLoop(*m_pDlg);
        m_pDlg->OnDestroy();
        return nResult;
    }
    std::vector<std::wstring> ProgressTexts(const wchar_t* pszCaption) const
    {
        std::vector<std::wstring> texts;
        for (const auto& text : m_pView->progressTexts)
            if (text.rfind(pszCaption, 0) == 0)
                texts.push_back(text);
        return texts;
    }
};

TEST_F(UpdateDialogRunTest, ResultBoxesEndTheProgramWithQuitCodeZero)
{
    struct CCase {
        const char* pszName;
        uint32_t nFailFx3Transfer;
        const wchar_t* pszBox;
        uint32_t uStyle;
        EDialogOutcome outcome;
    };
    const CCase cases[] = {
        {"succeeded", 0, L"Update succeeded.", 0x40, EDialogOutcome::kSucceeded},
        {"failed", 3, L"Update failed.\nTry updating again.", 0x10, EDialogOutcome::kFailed},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        SimDisplayOptions options;
        options.nFailFx3Transfer = c.nFailFx3Transfer;
        Start(options);
        ASSERT_TRUE(UpdateEnabled());

        EXPECT_EQ(RunWithUpdate(), 0);

        ASSERT_EQ(m_pView->boxes.size(), 2u);
        EXPECT_EQ(m_pView->boxes[1].strText, c.pszBox);
        EXPECT_EQ(m_pView->boxes[1].uStyle, c.uStyle);
        EXPECT_TRUE(m_pView->bQuit);
        EXPECT_EQ(m_pView->nQuitCode, 0);
        EXPECT_FALSE(m_pView->endResult.has_value());
        EXPECT_EQ(m_pDlg->Outcome(), c.outcome);
        EXPECT_TRUE(m_pDlg->IsFinished());
        EXPECT_FALSE(m_pDlg->IsUpdating());
        EXPECT_FALSE(ProgressTexts(L"Writting FX3(Flash) Data[").empty());
        EXPECT_EQ(ProgressTexts(L"Writing Firmware data[").empty(), c.nFailFx3Transfer != 0);
    }
}

TEST_F(UpdateDialogRunTest, WhileUpdatingTheButtonsAreLockedAndNoWayOfClosingEndsTheDialog)
{
    Start();
    bool bChecked = false;
    m_pView->onProgress = [&](int) {
        if (bChecked)
            return;
        bChecked = true;
        EXPECT_TRUE(m_pDlg->IsUpdating());
        EXPECT_FALSE(UpdateEnabled());
        EXPECT_FALSE(m_pView->IsControlEnabled(IDC_COMBO_PACKAGE));
        m_pDlg->OnClose();
        m_pDlg->OnOK();
        m_pDlg->OnCancel();
        m_pDlg->OnSysCommand(0xF060);
        m_pDlg->OnBnClickedUpdate(); // a second start would wait for the running worker
    };
    EXPECT_EQ(RunWithUpdate(), 0);
    EXPECT_TRUE(bChecked);
    EXPECT_FALSE(m_pView->endResult.has_value());
    EXPECT_EQ(m_pDlg->Outcome(), EDialogOutcome::kSucceeded);
    ASSERT_EQ(m_pView->boxes.size(), 2u); // the confirmation once, then the result
    EXPECT_EQ(m_pView->boxes[1].strText, L"Update succeeded.");
    EXPECT_FALSE(ProgressTexts(L"Writing Firmware data[100%]").empty());
}

TEST_F(UpdateDialogRunTest, DeviceChangeDuringTheUpdateAbortsBelowOneHundredPercentOnly)
{
    struct CCase {
        int nAtPos;
        EDialogOutcome outcome;
        const wchar_t* pszLastBox;
    };
    const CCase cases[] = {
        {99, EDialogOutcome::kAborted,
         L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ "
         L"Dispaly is powered on."},
        {100, EDialogOutcome::kSucceeded, L"Update succeeded."},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.nAtPos);
        Start();
        bool bChanged = false;
        // The change arrives while the FX3 stage's bar stands at the percentage.
        m_pView->onProgress = [&](int nPos) {
            if (!bChanged && nPos == c.nAtPos &&
                m_pView->GetControlText(IDC_PROGRESS).rfind(L"Writting FX3(Flash) Data[", 0) == 0) {
                bChanged = true;
                m_pView->Host().PostDeviceChange();
            }
        };
        EXPECT_EQ(RunWithUpdate(), 0);
        ASSERT_TRUE(bChanged);
        EXPECT_EQ(m_pDlg->Outcome(), c.outcome);
        ASSERT_EQ(m_pView->boxes.size(), 2u);
        EXPECT_EQ(m_pView->boxes[1].strText, c.pszLastBox);
        EXPECT_TRUE(m_pView->bQuit);
        EXPECT_TRUE(m_pDlg->IsFinished());
        // An aborted update never reaches the display stage.
        EXPECT_EQ(ProgressTexts(L"Writing Firmware data[").empty(), c.nAtPos < 100);
    }
}

// During an update the dialog asks whether the display is still there before it gives up: a
// change of some other device leaves the update to run to its end, a display that has gone
// ends it below 100 percent. The changes come while the display stage's bar stands at 40
// percent; the worker waits in its report meanwhile, as it does for the system's own messages.
TEST_F(UpdateDialogRunTest, DeviceChangeDuringTheUpdateAbortsOnlyWhenTheDisplayHasGone)
{
    enum class EPresence { kListedByTheLibrary, kNoneAsked, kAlwaysThere };
    struct CCase {
        const char* pszName;
        EPresence presence;
        bool bUnplug; // the display goes before the changes
        int nChanges;
        EDialogOutcome outcome;
        const wchar_t* pszLastBox;
    };
    const wchar_t* const kLost = L"VQ Display is not found. Please connect both HDMI & USB "
                                 L"cables. And make sure VQ Dispaly is powered on.";
    const CCase cases[] = {
        {"another device, the display listed", EPresence::kListedByTheLibrary, false, 10,
         EDialogOutcome::kSucceeded, L"Update succeeded."},
        {"the display unplugged", EPresence::kListedByTheLibrary, true, 1, EDialogOutcome::kAborted,
         kLost},
        {"a burst with the display unplugged", EPresence::kListedByTheLibrary, true, 10,
         EDialogOutcome::kAborted, kLost},
        // A front-end whose notifications speak only of the display's own devices.
        {"no presence asked", EPresence::kNoneAsked, false, 1, EDialogOutcome::kAborted, kLost},
        {"a presence that always answers yes", EPresence::kAlwaysThere, false, 3,
         EDialogOutcome::kSucceeded, L"Update succeeded."},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        Start();
        int nAsked = 0;
        if (c.presence == EPresence::kListedByTheLibrary)
            m_pDlg->SetDisplayPresence([&nAsked](const CTargetCameraBase& dev) {
                ++nAsked;
                return dev.IsDisplayListed();
            });
        else if (c.presence == EPresence::kAlwaysThere)
            m_pDlg->SetDisplayPresence([&nAsked](const CTargetCameraBase&) {
                ++nAsked;
                return true;
            });
        bool bChanged = false;
        m_pView->onProgress = [&](int nPos) {
            if (bChanged || nPos < 40 ||
                m_pView->GetControlText(IDC_PROGRESS).rfind(L"Writing Firmware data[", 0) != 0)
                return;
            bChanged = true;
            if (c.bUnplug)
                m_pSim->Unplug();
            for (int n = 0; n < c.nChanges; ++n)
                m_pView->OnDeviceChange();
        };
        EXPECT_EQ(RunWithUpdate(), 0);
        ASSERT_TRUE(bChanged);
        EXPECT_EQ(m_pDlg->Outcome(), c.outcome);
        ASSERT_EQ(m_pView->boxes.size(), 2u) << "the confirmation, then one box of the end";
        EXPECT_EQ(m_pView->boxes[1].strText, c.pszLastBox);
        EXPECT_TRUE(m_pView->bQuit);
        // Once the dialog has given up it asks no more.
        const int nExpectedAsks = c.presence == EPresence::kNoneAsked     ? 0
                                  : c.outcome == EDialogOutcome::kAborted ? 1
                                                                          : c.nChanges;
        EXPECT_EQ(nAsked, nExpectedAsks);
        // Nothing waits to rebuild the list of a run that has ended.
        EXPECT_FALSE(m_pView->Host().IsTimerSet(kDeviceChangeSettleTimer));
        const bool bWhole = !ProgressTexts(L"Writing Firmware data[100%]").empty();
        EXPECT_EQ(bWhole, c.outcome == EDialogOutcome::kSucceeded);
    }
}

TEST_F(UpdateDialogRunTest, RefusedStartLeavesTheDialogReadyAndTheDeviceObjectQuits)
{
    SimDisplayOptions options;
    options.speed = EFx3LinkSpeed::High;
    Start(options);
    EXPECT_EQ(RunWithUpdate(), 0);
    EXPECT_EQ(m_pDlg->Outcome(), EDialogOutcome::kRefused);
    EXPECT_FALSE(m_pDlg->IsUpdating());
    EXPECT_TRUE(UpdateEnabled());
    EXPECT_TRUE(m_pView->Host().IsQuitPosted()); // the device object's own quit
    EXPECT_TRUE(m_pView->progressTexts.empty());
}

// A box runs a nested loop in which device changes are handled; while no update runs each one
// rebuilds the list and deletes the device objects it had. What the dialog does after the box
// must rest on the list as it is then.
TEST_F(UpdateDialogRunTest, DeviceChangeInsideTheConfirmationStartsOnlyWhatTheRebuiltListOffers)
{
    enum class EChange { kNothingElse, kDisplayGone, kDisplayNowUpToDate };
    struct CCase {
        const char* pszName;
        EChange change;
        EDialogOutcome outcome;
        const wchar_t* pszLastBox;
    };
    const CCase cases[] = {
        {"display still there", EChange::kNothingElse, EDialogOutcome::kSucceeded,
         L"Update succeeded."},
        {"display gone", EChange::kDisplayGone, EDialogOutcome::kNoDevices,
         L"There are no devices.\nPlease connect VQ Display device via USB."},
        {"display now up to date", EChange::kDisplayNowUpToDate, EDialogOutcome::kUpToDate,
         L"The device firmware is up to date."},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        Start();
        bool bChanged = false;
        m_pView->onBox = [&](const std::wstring& strText) {
            if (bChanged || strText.rfind(L"Press the OK button", 0) != 0)
                return;
            bChanged = true;
            if (c.change == EChange::kDisplayGone)
                m_pSim->Unplug();
            else if (c.change == EChange::kDisplayNowUpToDate)
                m_pSim->Serial().SetVersionText("01.04.00");
            m_pView->OnDeviceChange();
        };
        // OK in the confirmation; a close afterwards ends the dialog only when nothing runs.
        m_pView->onLoopStart = [](IDialogEvents& events) {
            events.OnBnClickedUpdate();
            events.OnClose();
        };
        m_pView->RunModalLoop(*m_pDlg);
        m_pDlg->OnDestroy();

        ASSERT_TRUE(bChanged);
        EXPECT_EQ(m_pDlg->Outcome(), c.outcome);
        // The rebuild's own box came inside the confirmation, so it is recorded before it.
        const auto texts = m_pView->BoxTexts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), c.pszLastBox), 1);
        EXPECT_EQ(ProgressTexts(L"Writing Firmware data[100%]").empty(),
                  c.change != EChange::kNothingElse);
    }
}

TEST_F(UpdateDialogRunTest, DeviceChangeInsideTheUsb3RefusalStillQuitsAndListsTheDisplayAgain)
{
    m_hostAnswers = ETtyAnswers::kKeys;
    SimDisplayOptions options;
    options.speed = EFx3LinkSpeed::High;
    Start(options);
    // What arrives while the refusal's box waits: a device change, then OK.
    m_pView->Host().PostDeviceChange();
    m_pView->Host().PostKey('o');
    const int nCreatedBefore = m_nCreated;

    EXPECT_EQ(RunWithUpdate(), 0);

    EXPECT_EQ(m_nCreated, nCreatedBefore + 2); // the list was rebuilt inside the box
    EXPECT_EQ(m_pDlg->Outcome(), EDialogOutcome::kRefused);
    EXPECT_TRUE(m_pView->Host().IsQuitPosted());
    EXPECT_TRUE(m_pView->progressTexts.empty());
}

TEST_F(UpdateDialogTest, DeviceChangeInsideADiscoveryBoxRebuildsOnceTheListIsWhole)
{
    m_hostAnswers = ETtyAnswers::kKeys;
    m_pView = std::make_unique<CScriptedDialogView>(m_hostAnswers);
    // The question of an unreadable version, answered Yes twice; the change comes inside the
    // first one.
    CTtyUiHost& host = m_pView->Host();
    host.PostDeviceChange();
    host.PostKey('y');
    host.PostKey('y');
    SimDisplayOptions options;
    options.serialFault = ESimSerialFault::Refuse;
    m_pSim = std::make_unique<CSimDisplay>(options);
    m_pPlatform = std::make_unique<CDeviceContext>(m_pSim->Platform(host, EmbeddedResources()),
                                                   std::filesystem::path());
    m_pDlg = std::make_unique<CvqddisplayfwupdaterDlg>(
        *m_pView,
        [this]() -> std::unique_ptr<CTargetCameraBase> {
            ++m_nCreated;
            return CTargetCamera::Create(*m_pPlatform);
        },
        [this] { return FindMonitor(m_pSim->Monitors()); });
    m_pDlg->OnCreate();
    EXPECT_TRUE(m_pDlg->OnInitDialog());

    // Two whole discoveries, one after the other; the display was never taken for absent.
    EXPECT_EQ(m_nCreated, 4);
    EXPECT_EQ(host.QueuedCount(), 0u);
    EXPECT_TRUE(m_pView->boxes.empty());
    EXPECT_FALSE(host.IsQuitPosted());
    EXPECT_EQ(m_pView->ListGetCount(IDC_COMBO_DEVICE), 1);
    EXPECT_EQ(Device()->DispFwVersion(), kDispFwVersionUnknown);
    EXPECT_TRUE(UpdateEnabled());
}

TEST(ApplicationStartUp, TheCaptionIsTheExecutablesNameWithoutItsExtension)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files\\VQ\\vqd-display-fw-updater.exe", L"vqd-display-fw-updater"},
        {L"/usr/local/bin/vqd-display-fw-updater", L"vqd-display-fw-updater"},
        {L"renamed.exe", L"renamed"},
        {L"./updater.v2.exe", L"updater.v2"},
        {L".hidden", L".hidden"},
        {L"", L""},
    };
    for (const auto& [pszPath, pszName] : cases)
        EXPECT_EQ(ApplicationName(pszPath), pszName) << pszPath;
}

TEST(ApplicationStartUp, RunsTheDialogToItsEndAndEndsWithCodeZeroWhateverHappened)
{
    struct CCase {
        const char* pszName;
        bool bMonitor;
        bool bDevicePlatform;
        const char* pszDisplay;
        bool bPressUpdate;
        EDialogOutcome outcome;
    };
    const CCase cases[] = {
        {"updated", true, true, "01.02.00", true, EDialogOutcome::kSucceeded},
        {"up to date, closed", true, true, "01.04.00", false, EDialogOutcome::kUpToDate},
        {"no monitor", false, true, "01.02.00", false, EDialogOutcome::kNoMonitor},
        {"no access to the display", true, false, "01.02.00", false, EDialogOutcome::kNoDevices},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CScriptedDialogView view;
        SimDisplayOptions options;
        options.versionText = c.pszDisplay;
        CSimDisplay sim(options);
        CDeviceContext device(sim.Platform(view.Host(), EmbeddedResources()),
                              std::filesystem::path());
        view.onLoopStart = [&c](IDialogEvents& events) {
            if (c.bPressUpdate)
                events.OnBnClickedUpdate();
            else
                events.OnClose();
        };
        CAppPlatform platform;
        platform.pView = &view;
        platform.pDevice = c.bDevicePlatform ? &device : nullptr;
        platform.findMonitor = [&c] { return c.bMonitor ? 1u : 0u; };
        platform.strExePath = L"/opt/vqd/bin/vqd-display-fw-updater.exe";

        const CApplicationResult result = RunApplication(platform);

        EXPECT_EQ(result.nExitCode, 0);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(view.strCaption, L"vqd-display-fw-updater");
        EXPECT_TRUE(view.Host().HasEnded());
        EXPECT_FALSE(view.bNotificationsRegistered); // the dialog was destroyed
        if (c.bDevicePlatform && c.bMonitor) {
            EXPECT_FALSE(sim.Fx3().IsOpen()); // and with it the device objects
        }
    }
}

} // namespace
