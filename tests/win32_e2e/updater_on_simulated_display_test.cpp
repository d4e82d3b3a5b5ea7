// The shipped program, unchanged, driven as a user would drive it on a machine whose VQ Display
// is the simulated one: scripts/windows-sim puts the stand-in libraries in place, serves the
// display's COM port and its monitor, and hands the display's options to this driver in
// VQD_SIM_OPTIONS. Each case is started by its own windows-sim run (tests/CMakeLists.txt names
// the options of each), since the options are the machine's for the whole run. The driver
// copies the program beside the stand-in StUSBD.dll, as a user puts it beside the real one, and
// has the stand-ins dump both flashes into a folder of its own when the program ends.

#include "images/image_decrypt.h"
#include "tests/support/json_reader.h"
#include "tests/support/reference_aes.h"
#include "tests/win32_e2e/updater_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

// The texts as the user sees them, typos included.
// The program of this build: vqd-display-fw-updater (x64) or vqd-display-fw-updater-x86.
constexpr wchar_t kCaption[] = VQD_WIN32_PROGRAM_NAME;
constexpr wchar_t kMonitorNotFound[] =
    L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ Display "
    L"is powered on.";
constexpr wchar_t kLostDuringUpdate[] =
    L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ Dispaly "
    L"is powered on.";
constexpr wchar_t kNoDevices[] =
    L"There are no devices.\nPlease connect VQ Display device via USB.";
constexpr wchar_t kUpToDate[] = L"The device firmware is up to date.";
constexpr wchar_t kConfirm[] =
    L"Press the OK button to start software update.\r\nPlease DO NOT shutdown or disconnect VQ "
    L"Display during update, this may cause any failure.";
constexpr wchar_t kSucceeded[] = L"Update succeeded.";
constexpr wchar_t kFailed[] = L"Update failed.\nTry updating again.";
constexpr wchar_t kNeedsUsb3[] =
    L"VQ Display is not recognized correctly. Please make sure VQ Display and PC's USB 3.0 port "
    L"are connected with USB3.0 cable. Also, please try following steps.\n\n  1. Unplug USB cable "
    L"from PC's USB 3.0 port.\n  2. Turn VQ Display's power off.\n  3. Plug USB cable into PC's "
    L"USB 3.0 port.\n  4. Wait for 30 seconds.\n  5. Turn VQ Display's power on.\n  6. Launch this "
    L"application again.\n";
constexpr wchar_t kFx3Caption[] = L"Writting FX3(Flash) Data";
constexpr wchar_t kDisplayCaption[] = L"Writing Firmware data";

constexpr int kDeviceList = 1000;
constexpr int kUpdateButton = 1001;
constexpr int kVersionLine = 1008;
constexpr int kPackageList = 1015;
constexpr UINT kAboutCommand = 0x0010;
constexpr uint32_t kFlashBlock = 65536;

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text) {
        if (c == L'\n')
            out += "\\n";
        else if (c == L'\r')
            out += "\\r";
        else
            out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// What a box showed, for the failure message of a case that expected another.
std::string Describe(const std::optional<CBoxSeen>& box)
{
    if (!box)
        return "no box";
    std::string buttons;
    for (const int id : box->buttons)
        buttons += std::to_string(id) + " ";
    return "box \"" + Narrow(box->strText) + "\" captioned \"" + Narrow(box->strCaption) +
           "\", buttons " + buttons + "default " + std::to_string(box->nDefaultId) + ", icon 0x" +
           [](uint32_t u) {
               char sz[16];
               std::snprintf(sz, sizeof(sz), "%X", u);
               return std::string(sz);
           }(box->uIcon);
}

std::string Describe(const std::vector<CProgressSeen>& seen)
{
    std::string text;
    for (const CProgressSeen& s : seen)
        text += "  \"" + Narrow(s.strCaption) + "\" at " + std::to_string(s.nPos) + "\n";
    return text;
}

std::wstring FolderOf(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring OwnFolder()
{
    wchar_t sz[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, sz, static_cast<DWORD>(std::size(sz)));
    return FolderOf(sz);
}

// The bar's caption split into its stage caption and percentage; nothing for any other text.
std::optional<std::pair<std::wstring, int>> ParseCaption(const std::wstring& text)
{
    static const std::wregex form(L"(.+)\\[([0-9]{1,3})%\\]");
    std::wsmatch match;
    if (!std::regex_match(text, match, form))
        return std::nullopt;
    return std::make_pair(match[1].str(), std::stoi(match[2].str()));
}

class UpdaterOnSimulatedDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring options = EnvironmentVariable(L"VQD_SIM_OPTIONS");
        const std::wstring folder = OwnFolder();
        // The display's machine is windows-sim's to set up; without it nothing here means
        // anything, and a run without it must not pass.
        ASSERT_FALSE(options.empty() || GetFileAttributesW((folder + L"\\StUSBD.dll").c_str()) ==
                                            INVALID_FILE_ATTRIBUTES)
            << "run this case through scripts/windows-sim --sim OPTIONS (tests/CMakeLists.txt)";
        const std::wstring bin = BinDir();
        ASSERT_FALSE(bin.empty()) << "VQD_BIN_DIR names no folder";

        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::wstring suffix(name.begin(), name.end());
        const std::wstring program = std::wstring(kCaption) + L".exe";
        m_strExe = folder + L"\\" + program;
        ASSERT_TRUE(CopyFileW((bin + program).c_str(), m_strExe.c_str(), FALSE))
            << "cannot copy the program from VQD_BIN_DIR";
        // A fresh folder: a dump left by an earlier run must not stand for this one's.
        m_strDumpDir = folder + L"\\flash-" + suffix;
        for (const wchar_t* file :
             {L"\\fx3-flash.bin", L"\\display-flash.bin", L"\\display-link.txt"})
            DeleteFileW((m_strDumpDir + file).c_str());
        CreateDirectoryW(m_strDumpDir.c_str(), nullptr);
        m_strWorkDir = folder + L"\\work-" + suffix;
        CreateDirectoryW(m_strWorkDir.c_str(), nullptr);
        DeleteFileW((m_strWorkDir + L"\\Status.log").c_str());
        const std::wstring withDump = options + L" --dump-flash \"" + m_strDumpDir + L"\"";
        ASSERT_TRUE(SetEnvironmentVariableW(L"VQD_SIM_OPTIONS", withDump.c_str()));
    }

    void TearDown() override { SetEnvironmentVariableW(L"VQD_SIM_OPTIONS", nullptr); }

    // Starts the program and waits for its dialog; nothing in between is expected.
    void StartToDialog(const std::wstring& strArgs = {})
    {
        ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir, strArgs));
        const HWND hDialog = m_updater.WaitForDialog(60s);
        ASSERT_NE(hDialog, nullptr)
            << "the dialog did not show; instead: " << Describe(m_updater.WaitForBox(0ms));
    }

    // The next box, expected with this text, icon and buttons, captioned with the program's
    // name; pressed with nAnswer.
    void ExpectBoxAndAnswer(const wchar_t* pszText, uint32_t uIcon, std::vector<int> buttons,
                            int nAnswer, std::chrono::milliseconds timeout = 60s)
    {
        const auto box = m_updater.WaitForBox(timeout);
        ASSERT_TRUE(box.has_value()) << "expected the box \"" << Narrow(pszText)
                                     << "\"; the program showed none within the time";
        ExpectBox(*box, pszText, uIcon, std::move(buttons));
        ASSERT_TRUE(m_updater.Answer(*box, nAnswer));
    }

    static void ExpectBox(const CBoxSeen& box, const wchar_t* pszText, uint32_t uIcon,
                          std::vector<int> buttons)
    {
        EXPECT_EQ(box.strText, pszText) << Describe(box);
        EXPECT_EQ(box.strCaption, kCaption) << Describe(box);
        EXPECT_EQ(box.uIcon, uIcon) << Describe(box);
        EXPECT_EQ(box.buttons, buttons) << Describe(box);
    }

    // The program ends with 0 once its last box has been answered.
    void ExpectExitZero()
    {
        const auto answered = std::chrono::steady_clock::now();
        EXPECT_EQ(m_updater.WaitForExit(60s), std::optional<DWORD>(0))
            << "the program did not end with 0 within a minute; "
            << Describe(m_updater.WaitForBox(0ms));
        std::printf("the program ended %lld ms after its last box was answered\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - answered)
                                               .count()));
    }

    std::vector<uint8_t> Dump(const wchar_t* pszFile) const
    {
        auto bytes = ReadWholeFile(m_strDumpDir + L"\\" + pszFile);
        EXPECT_TRUE(bytes.has_value()) << "the stand-ins left no " << Narrow(pszFile);
        return bytes.value_or(std::vector<uint8_t>{});
    }

    // Image 350 of the program as its display stage must leave it in the flash: decrypted by
    // an AES other than the program's.
    std::vector<uint8_t> DecryptedDisplayImage() const
    {
        std::vector<uint8_t> image = ProgramResource(m_strExe, 350);
        EXPECT_EQ(image.size() % 16, 0u);
        EXPECT_TRUE(ReferenceAes256Ecb(false, reinterpret_cast<const uint8_t*>(kImageKey),
                                       image.data(), image.size() & ~size_t{15}, image.data()));
        return image;
    }

    void ExpectFx3FlashHoldsImage137()
    {
        const std::vector<uint8_t> image = ProgramResource(m_strExe, 137);
        ASSERT_EQ(image.size(), 151660u);
        const std::vector<uint8_t> fx3 = Dump(L"fx3-flash.bin");
        EXPECT_EQ(fx3.size(), image.size());
        EXPECT_TRUE(fx3 == image) << "the FX3 flash differs from image 137";
    }

    // The decrypted image from the flash's start, erased bytes to the end of its last block.
    void ExpectDisplayFlashHoldsImage350()
    {
        const std::vector<uint8_t> decrypted = DecryptedDisplayImage();
        ASSERT_EQ(decrypted.size(), 393232u);
        const size_t nBlocksEnd = (decrypted.size() + kFlashBlock - 1) / kFlashBlock * kFlashBlock;
        const std::vector<uint8_t> flash = Dump(L"display-flash.bin");
        ASSERT_GE(flash.size(), nBlocksEnd);
        EXPECT_TRUE(std::equal(decrypted.begin(), decrypted.end(), flash.begin()))
            << "the display's flash differs from the decrypted image 350";
        EXPECT_TRUE(std::all_of(flash.begin() + static_cast<ptrdiff_t>(decrypted.size()),
                                flash.begin() + static_cast<ptrdiff_t>(nBlocksEnd),
                                [](uint8_t b) { return b == 0xFF; }));
    }

    // The largest USB write to the bridge's MPSSE channel, as the stand-ins recorded it.
    uint32_t LargestLinkWrite() const
    {
        const std::vector<uint8_t> text = Dump(L"display-link.txt");
        const std::string all(text.begin(), text.end());
        const size_t nAt = all.find("largest-write ");
        return nAt == std::string::npos ? 0
                                        : static_cast<uint32_t>(std::stoul(all.substr(nAt + 14)));
    }

    void ExpectFx3FlashUntouched() { EXPECT_TRUE(Dump(L"fx3-flash.bin").empty()); }

    // How often a discovery found the display, as the stand-ins counted it.
    uint32_t CameraOpens() const
    {
        const std::vector<uint8_t> text = Dump(L"camera.txt");
        const std::string all(text.begin(), text.end());
        const size_t nAt = all.find("camera-opens ");
        return nAt == std::string::npos ? 0
                                        : static_cast<uint32_t>(std::stoul(all.substr(nAt + 13)));
    }

    // Gives the simulated display an event that unplugs it once set; returns its name. Called
    // before the program starts, which takes the options with it.
    std::wstring UseUnplugEvent()
    {
        const std::wstring strEvent = L"vqd-e2e-unplug-" + std::to_wstring(GetCurrentProcessId());
        const std::wstring options = EnvironmentVariable(L"VQD_SIM_OPTIONS");
        EXPECT_TRUE(SetEnvironmentVariableW(L"VQD_SIM_OPTIONS",
                                            (options + L" --unplug-event " + strEvent).c_str()));
        return strEvent;
    }

    // The display still holds its older image: its first block is not the new one's.
    void ExpectDisplayImageNotWritten()
    {
        const std::vector<uint8_t> decrypted = DecryptedDisplayImage();
        const std::vector<uint8_t> flash = Dump(L"display-flash.bin");
        ASSERT_GE(flash.size(), kFlashBlock);
        EXPECT_FALSE(std::equal(decrypted.begin(), decrypted.begin() + kFlashBlock, flash.begin()))
            << "the display's first block holds the new image";
    }

    // The dialog as the user finds it for one display, with the one built-in package.
    void ExpectDialog(const wchar_t* pszVersionLine, bool bUpdateEnabled)
    {
        EXPECT_EQ(m_updater.ControlText(kDeviceList), L"VQ Display(0)");
        EXPECT_EQ(m_updater.ComboCount(kDeviceList), 1);
        EXPECT_EQ(m_updater.ComboCount(kPackageList), 1);
        EXPECT_EQ(m_updater.ControlText(kPackageList), L"v1.04.00");
        // One display and one package: neither list offers a choice.
        EXPECT_FALSE(m_updater.IsControlEnabled(kDeviceList));
        EXPECT_FALSE(m_updater.IsControlEnabled(kPackageList));
        EXPECT_EQ(m_updater.ControlText(kVersionLine), pszVersionLine);
        EXPECT_EQ(m_updater.IsControlEnabled(kUpdateButton), bUpdateEnabled);
    }

    // Update, then OK in the confirmation.
    void ConfirmUpdate()
    {
        m_updater.Click(kUpdateButton);
        const auto box = m_updater.WaitForBox(30s);
        ASSERT_TRUE(box.has_value()) << "Update brought no confirmation";
        ExpectBox(*box, kConfirm, MB_ICONINFORMATION, {IDOK, IDCANCEL});
        EXPECT_EQ(box->nDefaultId, IDCANCEL) << Describe(box);
        ASSERT_TRUE(m_updater.Answer(*box, IDOK));
    }

    // The rest of an update that must succeed: the result box says so, OK ends the program with
    // 0, and both flashes hold their images.
    void ExpectSuccessToTheEnd(std::vector<CProgressSeen>& seen)
    {
        const auto result = WatchProgressUntilBox(m_updater, seen);
        ASSERT_TRUE(result.has_value()) << "no result box; the bar showed:\n" << Describe(seen);
        ExpectBox(*result, kSucceeded, MB_ICONINFORMATION, {IDOK});
        ASSERT_TRUE(m_updater.Answer(*result, IDOK));
        ExpectExitZero();
        ExpectFx3FlashHoldsImage137();
        ExpectDisplayFlashHoldsImage350();
    }

    // Watches the bar as fast as the program answers until it shows a caption that pred
    // accepts, recording what it showed; false when a box came first or the time ran out.
    template <typename Pred>
    bool WaitForCaption(Pred pred, std::vector<CProgressSeen>& seen,
                        std::chrono::milliseconds timeout = 60s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        auto nextBoxLook = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end && !m_updater.HasExited()) {
            CProgressSeen now{m_updater.ProgressText(), m_updater.ProgressPos()};
            if (seen.empty() || !(seen.back() == now))
                seen.push_back(now);
            if (const auto caption = ParseCaption(now.strCaption); caption && pred(*caption))
                return true;
            if (std::chrono::steady_clock::now() >= nextBoxLook) {
                if (m_updater.WaitForBox(0ms).has_value())
                    return false;
                nextBoxLook = std::chrono::steady_clock::now() + 10ms;
            }
        }
        return false;
    }

    // Waits until the display stage's bar stands at 40 percent or more and below 100: the
    // moment the device-change cases act in.
    void WaitForDisplayStageBelowFullBar(std::vector<CProgressSeen>& seen)
    {
        ASSERT_TRUE(WaitForCaption(
            [](const auto& c) {
                return c.first == kDisplayCaption && c.second >= 40 && c.second < 100;
            },
            seen))
            << "the display stage never stood at 40 percent or more; the bar showed:\n"
            << Describe(seen) << Describe(m_updater.WaitForBox(0ms));
    }

    std::wstring m_strExe;
    std::wstring m_strDumpDir;
    std::wstring m_strWorkDir;
    CUpdaterProcess m_updater;
};

// A display that runs 01.02.00: the dialog offers 01.04.00, the about box shows from the system
// menu, Cancel in the confirmation changes nothing, OK runs both stages with their captions on
// the bar, the success box ends the program with 0, and the flashes hold exactly the images.
TEST_F(UpdaterOnSimulatedDisplay, WholeUpdateWritesBothImagesAndSucceeds)
{
    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ExpectDialog(L"010400", true);
    EXPECT_EQ(m_updater.ControlText(1012), L"Update to ");
    EXPECT_EQ(m_updater.ProgressPos(), 0);

    // The about box, from the system menu, over the dialog; OK closes it and only it.
    m_updater.SystemCommand(kAboutCommand);
    const HWND hAbout = m_updater.WaitForWindow(L"About VQ Display updater", 30s);
    ASSERT_NE(hAbout, nullptr) << "the system menu's about item opened no about box";
    std::vector<std::wstring> texts;
    for (HWND hChild = GetWindow(hAbout, GW_CHILD); hChild;
         hChild = GetWindow(hChild, GW_HWNDNEXT)) {
        wchar_t sz[256] = {};
        GetWindowTextW(hChild, sz, 256);
        texts.emplace_back(sz);
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"VQ Display updater, Version 1.04.00"),
              texts.end());
    EXPECT_NE(GetDlgItem(hAbout, IDOK), nullptr);
    PostMessageW(hAbout, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hAbout, IDOK)));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(hAbout); }, 30s)) << "the about box stayed";
    EXPECT_FALSE(m_updater.HasExited());

    // Cancel leaves the dialog exactly as it was.
    m_updater.Click(kUpdateButton);
    const auto confirm = m_updater.WaitForBox(30s);
    ASSERT_TRUE(confirm.has_value()) << "Update brought no confirmation";
    ExpectBox(*confirm, kConfirm, MB_ICONINFORMATION, {IDOK, IDCANCEL});
    EXPECT_EQ(confirm->nDefaultId, IDCANCEL) << Describe(confirm);
    ASSERT_TRUE(m_updater.Answer(*confirm, IDCANCEL));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(confirm->hWnd); }, 30s));
    ExpectDialog(L"010400", true);
    EXPECT_EQ(m_updater.ProgressText(), L"");

    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    // A picture of the dialog in the middle of the display stage, as the user sees it, into the
    // build tree (the README's picture is one of these).
    if (WaitForCaption([](const auto& c) { return c.first == kDisplayCaption && c.second >= 40; },
                       seen)) {
        const std::wstring dir = EnvironmentVariable(L"VQD_SCREENSHOT_DIR");
        ASSERT_FALSE(dir.empty()) << "VQD_SCREENSHOT_DIR names no folder for the pictures";
        const std::string shots(dir.begin(), dir.end());
        EXPECT_EQ(m_updater.Screenshot(shots + "/windows-dialog.png", true), L"");
        EXPECT_EQ(m_updater.Screenshot(shots + "/windows-screen.png", false), L"");
    }
    const auto result = WatchProgressUntilBox(m_updater, seen);
    ASSERT_TRUE(result.has_value()) << "no result box; the bar showed:\n" << Describe(seen);
    ExpectBox(*result, kSucceeded, MB_ICONINFORMATION, {IDOK});

    // Every caption is a stage's caption with its percentage, the FX3 stage's before the
    // display's, each stage's percentages rising, the bar's position the caption's number.
    std::vector<std::pair<std::wstring, int>> captions;
    for (const CProgressSeen& s : seen) {
        if (s.strCaption.empty())
            continue;
        const auto caption = ParseCaption(s.strCaption);
        ASSERT_TRUE(caption.has_value()) << "a caption out of form:\n" << Describe(seen);
        EXPECT_TRUE(caption->first == kFx3Caption || caption->first == kDisplayCaption)
            << Describe(seen);
        captions.push_back(*caption);
    }
    const auto firstDisplay = std::find_if(
        captions.begin(), captions.end(), [](const auto& c) { return c.first == kDisplayCaption; });
    EXPECT_NE(firstDisplay, captions.begin()) << "no FX3 caption before the display's:\n"
                                              << Describe(seen);
    ASSERT_NE(firstDisplay, captions.end()) << "no display caption:\n" << Describe(seen);
    EXPECT_TRUE(std::all_of(firstDisplay, captions.end(), [](const auto& c) {
        return c.first == kDisplayCaption;
    })) << Describe(seen);
    EXPECT_TRUE(std::is_sorted(captions.begin(), firstDisplay)) << Describe(seen);
    EXPECT_TRUE(std::is_sorted(firstDisplay, captions.end())) << Describe(seen);
    // Under the result box the bar stands still at the display stage's end.
    EXPECT_EQ(m_updater.ProgressText(), L"Writing Firmware data[100%]");
    EXPECT_EQ(m_updater.ProgressPos(), 100);
    // While the update ran, neither Update nor the package list could be used.
    EXPECT_FALSE(m_updater.IsControlEnabled(kUpdateButton));
    EXPECT_FALSE(m_updater.IsControlEnabled(kPackageList));

    ASSERT_TRUE(m_updater.Answer(*result, IDOK));
    ExpectExitZero();
    ExpectFx3FlashHoldsImage137();
    ExpectDisplayFlashHoldsImage350();
    // Without the switch every byte on the bus is a round trip of its own: a start condition
    // and a byte, 49 bytes, is the most one USB write carries.
    EXPECT_EQ(LargestLinkWrite(), 49u);
    // A good image leaves no record.
    EXPECT_EQ(GetFileAttributesW((m_strWorkDir + L"\\Status.log").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

// The one switch of the program's command line: --fast-link (here in the other spelling and
// case it takes) writes the display through the fast link mode, whose streams a USB write
// carries whole; the display ends up with the same image.
TEST_F(UpdaterOnSimulatedDisplay, FastLinkSwitchWritesTheDisplayInWholeStreams)
{
    ASSERT_NO_FATAL_FAILURE(StartToDialog(L"/Fast-Link"));
    ExpectDialog(L"010400", true);
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessToTheEnd(seen));
    // A page's burst with the command that programs it is one write of 3,259 bytes.
    EXPECT_GT(LargestLinkWrite(), 3000u);
    EXPECT_LE(LargestLinkWrite(), 4096u);
}

// A display that runs the package's version or a newer one: the line says so, Update stays
// disabled, the information box comes before the dialog, and closing the dialog ends the program
// without writing anything.
TEST_F(UpdaterOnSimulatedDisplay, UpToDateDisplayKeepsUpdateDisabled)
{
    const std::wstring options = EnvironmentVariable(L"VQD_SIM_OPTIONS");
    const wchar_t* pszLine = options.find(L"01.05.00") != std::wstring::npos
                                 ? L"010500(New) -> 010400(Old)"
                             : options.find(L"01.04.00") != std::wstring::npos ? L"010400"
                                                                               : nullptr;
    ASSERT_NE(pszLine, nullptr) << "this case runs with --display-version 01.04.00 or 01.05.00";
    ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir));
    ASSERT_NO_FATAL_FAILURE(ExpectBoxAndAnswer(kUpToDate, MB_ICONINFORMATION, {IDOK}, IDOK));
    const HWND hDialog = m_updater.WaitForDialog(60s);
    ASSERT_NE(hDialog, nullptr) << "no dialog after the up-to-date box";
    ExpectDialog(pszLine, false);
    m_updater.Close();
    ExpectExitZero();
    ExpectFx3FlashUntouched();
    ExpectDisplayImageNotWritten();
}

// The display is missing on one side or the other: one box says so, the dialog never shows, and
// the program ends with 0.
TEST_F(UpdaterOnSimulatedDisplay, NoMonitorShowsTheNotFoundBox)
{
    ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir));
    ASSERT_NO_FATAL_FAILURE(ExpectBoxAndAnswer(kMonitorNotFound, MB_ICONWARNING, {IDOK}, IDOK));
    ExpectExitZero();
    EXPECT_EQ(m_updater.Dialog(), nullptr);
}

TEST_F(UpdaterOnSimulatedDisplay, NoDeviceShowsTheNoDevicesBox)
{
    ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir));
    // A box without an icon of its own shows the warning icon.
    ASSERT_NO_FATAL_FAILURE(ExpectBoxAndAnswer(kNoDevices, MB_ICONWARNING, {IDOK}, IDOK));
    ExpectExitZero();
    EXPECT_EQ(m_updater.Dialog(), nullptr);
}

// The USB access library is not beside the program: the user is told which library is missing
// and where it goes, instead of to check the cables.
TEST_F(UpdaterOnSimulatedDisplay, MissingUsbAccessLibraryIsNamed)
{
    const std::wstring alone = OwnFolder() + L"\\without-usb-library";
    CreateDirectoryW(alone.c_str(), nullptr);
    const std::wstring exe = alone + L"\\" + kCaption + L".exe";
    ASSERT_TRUE(CopyFileW(m_strExe.c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(m_updater.Start(exe, m_strWorkDir));
    const auto box = m_updater.WaitForBox(60s);
    ASSERT_TRUE(box.has_value()) << "no box";
    EXPECT_EQ(box->strCaption, kCaption);
    EXPECT_EQ(box->uIcon, static_cast<uint32_t>(MB_ICONERROR)) << Describe(box);
    // The camera library, which imports it, is there: it cannot be loaded for want of it, and
    // the one thing to do is the same for both. The bridge driver is not blamed.
    EXPECT_EQ(
        box->strText,
        L"VQ Display cannot be reached:\n"
        L"- the camera library (StCamD.dll) cannot be loaded: StUSBD.dll, which it needs, was "
        L"not found; copy StUSBD.dll from the VQ Display camera driver package into the "
        L"folder of this program;\n"
        L"- the USB access library (StUSBD.dll) is missing: copy it from the VQ Display "
        L"camera driver package into the folder of this program;\n"
        L"Put that right, then start the updater again.")
        << Describe(box);
    ASSERT_TRUE(m_updater.Answer(*box, IDOK));
    ExpectExitZero();
    DeleteFileW(exe.c_str());
}

// The camera library where its driver package put it, in a folder of its own that PATH names
// (windows-sim --camera-library path), and not in the system folder: it is found there, the USB
// access library it imports beside the program, and the update runs to its end.
TEST_F(UpdaterOnSimulatedDisplay, CameraLibraryInAPathFolderIsLoadedAndTheUpdateSucceeds)
{
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    ASSERT_EQ(GetFileAttributesW((std::wstring(system) + L"\\StCamD.dll").c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "the system folder holds a camera library: this case tests nothing";
    wchar_t onPath[MAX_PATH] = {};
    ASSERT_GT(SearchPathW(nullptr, L"StCamD.dll", nullptr, MAX_PATH, onPath, nullptr), 0u)
        << "no camera library along PATH (windows-sim --camera-library path)";
    ASSERT_NE(FolderOf(onPath), OwnFolder()) << "the camera library is beside the program";

    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ExpectDialog(L"010400", true);
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    ExpectSuccessToTheEnd(seen);
}

// A camera library of the other bitness in the system folder (windows-sim --camera-library
// other-bitness): the program cannot load it, and says so, naming the updater that can.
TEST_F(UpdaterOnSimulatedDisplay, CameraLibraryOfTheOtherBitnessNamesTheOtherUpdater)
{
    ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir));
    const auto box = m_updater.WaitForBox(60s);
    ASSERT_TRUE(box.has_value()) << "no box";
    EXPECT_EQ(box->strCaption, kCaption);
    EXPECT_EQ(box->uIcon, static_cast<uint32_t>(MB_ICONERROR)) << Describe(box);
    const std::wstring line =
        sizeof(void*) == 8
            ? L"- the camera library (StCamD.dll) is a 32-bit library, which this 64-bit updater "
              L"cannot load: use the 32-bit updater, vqd-display-fw-updater-x86.exe, instead;\n"
            : L"- the camera library (StCamD.dll) is a 64-bit library, which this 32-bit updater "
              L"cannot load: use the 64-bit updater, vqd-display-fw-updater.exe, instead;\n";
    EXPECT_EQ(box->strText, L"VQ Display cannot be reached:\n" + line +
                                L"Put that right, then start the updater again.")
        << Describe(box);
    ASSERT_TRUE(m_updater.Answer(*box, IDOK));
    ExpectExitZero();
}

// A display on a High-Speed link: after the confirmation the USB 3.0 box, and nothing written.
TEST_F(UpdaterOnSimulatedDisplay, HighSpeedLinkIsRefusedWithTheUsb3Box)
{
    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ExpectDialog(L"010400", true);
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    ASSERT_NO_FATAL_FAILURE(ExpectBoxAndAnswer(kNeedsUsb3, MB_ICONERROR, {IDOK}, IDOK));
    ExpectExitZero();
    ExpectFx3FlashUntouched();
    ExpectDisplayImageNotWritten();
}

// An FX3 transfer fails: the failure box, and the display stage is never tried.
TEST_F(UpdaterOnSimulatedDisplay, FailingFx3StageEndsWithTheFailureBox)
{
    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    const auto result = WatchProgressUntilBox(m_updater, seen);
    ASSERT_TRUE(result.has_value()) << "no result box; the bar showed:\n" << Describe(seen);
    ExpectBox(*result, kFailed, MB_ICONERROR, {IDOK});
    for (const CProgressSeen& s : seen) {
        const auto caption = ParseCaption(s.strCaption);
        EXPECT_TRUE(s.strCaption.empty() || (caption && caption->first == kFx3Caption))
            << "a caption other than the FX3 stage's:\n"
            << Describe(seen);
    }
    ASSERT_TRUE(m_updater.Answer(*result, IDOK));
    ExpectExitZero();
    ExpectDisplayImageNotWritten();
}

// --quiet: no window and no box from the start to the end, the terminal program's exit code for
// the outcome, and the run's log line. Returns the log's lines.
std::vector<std::string> RunQuietToTheEnd(CUpdaterProcess& updater, const std::wstring& strExe,
                                          const std::wstring& strWorkDir, DWORD nExpectedExit)
{
    const std::wstring log = strWorkDir + L"\\runs.jsonl";
    DeleteFileW(log.c_str());
    EXPECT_TRUE(updater.Start(strExe, strWorkDir, L"/quiet --log \"" + log + L"\""));
    size_t nMostVisible = 0;
    const bool bEnded = WaitUntil(
        [&] {
            nMostVisible = std::max(nMostVisible, updater.VisibleWindowCount());
            return updater.HasExited();
        },
        240s);
    EXPECT_TRUE(bEnded) << "the quiet program did not end within 4 minutes";
    EXPECT_EQ(nMostVisible, 0u) << "the quiet program showed a window: "
                                << Describe(updater.WaitForBox(0ms));
    EXPECT_EQ(updater.WaitForExit(10s), std::optional<DWORD>(nExpectedExit));
    std::ifstream in(std::filesystem::path(log), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of the one log line of a quiet run, and that it says how the run ended.
void ExpectQuietLogLine(const std::vector<std::string>& lines, const char* pszOutcome,
                        int nExitCode, const char* pszFailedStage)
{
    ASSERT_EQ(lines.size(), 1u);
    std::printf("the run's log line: %s\n", lines[0].c_str());
    const auto json = testsupport::CJsonReader::Parse(lines[0]);
    ASSERT_TRUE(json) << lines[0];
    const testsupport::JsonValue& v = *json;
    EXPECT_EQ(v["program"].text, Narrow(kCaption)) << lines[0];
    EXPECT_EQ(v["outcome"].text, pszOutcome) << lines[0];
    EXPECT_EQ(v["exit_code"].number, nExitCode) << lines[0];
    if (pszFailedStage)
        EXPECT_EQ(v["failed_stage"].text, pszFailedStage) << lines[0];
    else
        EXPECT_TRUE(v["failed_stage"].IsNull()) << lines[0];
    EXPECT_FALSE(v["host"].text.empty()) << lines[0];
}

// --check: no dialog, one box with the versions, each block and the summary, and the check's
// exit code once it is answered; nothing is written. The simulated display's flash holds the
// older image it left the factory with.
TEST_F(UpdaterOnSimulatedDisplay, CheckShowsTheResultInOneBoxAndWritesNothing)
{
    ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir, L"/check"));
    const auto box = m_updater.WaitForBox(60s);
    ASSERT_TRUE(box.has_value()) << "the check showed no box";
    EXPECT_EQ(box->strCaption, kCaption) << Describe(box);
    EXPECT_EQ(box->uIcon, static_cast<uint32_t>(MB_ICONWARNING)) << Describe(box);
    EXPECT_EQ(box->buttons, std::vector<int>{IDOK}) << Describe(box);
    for (const wchar_t* part :
         {L"VQ Display(0): display firmware 010200, FX3 firmware 0237\n",
          L"Package v1.04.00: display firmware 010400", L"Block 0: differs\n",
          L"Block 6: differs\n", L"The display does not hold the packaged firmware: blocks 0, 1",
          L"1 in 256"})
        EXPECT_NE(box->strText.find(part), std::wstring::npos) << Describe(box);
    EXPECT_EQ(m_updater.Dialog(), nullptr);
    ASSERT_TRUE(m_updater.Answer(*box, IDOK));
    EXPECT_EQ(m_updater.WaitForExit(60s), std::optional<DWORD>(1));
    EXPECT_EQ(m_updater.WaitForBox(0ms), std::nullopt);
    ExpectFx3FlashUntouched();
    ExpectDisplayImageNotWritten();
}

TEST_F(UpdaterOnSimulatedDisplay, QuietUpdateWritesBothImagesWithoutAWindow)
{
    const auto lines = RunQuietToTheEnd(m_updater, m_strExe, m_strWorkDir, 0);
    ExpectQuietLogLine(lines, "succeeded", 0, nullptr);
    ExpectFx3FlashHoldsImage137();
    ExpectDisplayFlashHoldsImage350();
}

TEST_F(UpdaterOnSimulatedDisplay, QuietWithoutDeviceEndsWithThree)
{
    const auto lines = RunQuietToTheEnd(m_updater, m_strExe, m_strWorkDir, 3);
    ExpectQuietLogLine(lines, "no device", 3, nullptr);
}

TEST_F(UpdaterOnSimulatedDisplay, QuietFailingFx3StageEndsWithOne)
{
    const auto lines = RunQuietToTheEnd(m_updater, m_strExe, m_strWorkDir, 1);
    ExpectQuietLogLine(lines, "failed", 1, "fx3");
    ExpectDisplayImageNotWritten();
}

// The display goes away in the middle of its stage (the bridge's 400,000th call of about
// 865,000): no window tells it, the program finds its display no longer listed.
TEST_F(UpdaterOnSimulatedDisplay, QuietDisplayLostMidUpdateEndsWithFive)
{
    const auto lines = RunQuietToTheEnd(m_updater, m_strExe, m_strWorkDir, 5);
    ExpectQuietLogLine(lines, "device lost", 5, "display");
}

// Windows sends several device changes for one plug, and for every device: while the dialog is
// idle a burst of them rebuilds the list once, after the last. The display runs the package's
// version, so the rebuild shows itself by its up-to-date box; the stand-ins count the
// discoveries by the camera interface's openings.
TEST_F(UpdaterOnSimulatedDisplay, BurstOfDeviceChangesWhileIdleRebuildsTheListOnce)
{
    ASSERT_TRUE(m_updater.Start(m_strExe, m_strWorkDir));
    ASSERT_NO_FATAL_FAILURE(ExpectBoxAndAnswer(kUpToDate, MB_ICONINFORMATION, {IDOK}, IDOK));
    ASSERT_NE(m_updater.WaitForDialog(60s), nullptr) << "no dialog after the up-to-date box";
    for (int n = 0; n < 10; ++n)
        m_updater.SendDeviceChange();
    ASSERT_NO_FATAL_FAILURE(ExpectBoxAndAnswer(kUpToDate, MB_ICONINFORMATION, {IDOK}, IDOK));
    ExpectDialog(L"010400", false);
    m_updater.Close();
    ExpectExitZero();
    EXPECT_EQ(CameraOpens(), 2u) << "the start's discovery and one rebuild";
}

// Device changes of other devices while the display stage's bar stands below 100 percent: the
// display is still listed, so the update goes on to its end and both flashes hold their images.
TEST_F(UpdaterOnSimulatedDisplay, DeviceChangesBelowFullBarWithTheDisplayAttachedAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    ASSERT_NO_FATAL_FAILURE(WaitForDisplayStageBelowFullBar(seen));
    for (int n = 0; n < 10; ++n)
        m_updater.SendDeviceChange();
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessToTheEnd(seen));
}

// The display is unplugged while the display stage's bar stands below 100 percent, and Windows
// tells the dialog: the update is abandoned, the lost-display box (with its own spelling) is the
// last thing shown, and the program ends with 0 without hanging on the worker. The simulated
// display queues its messages to the dialog before any call can find it gone, as the system's
// come before the driver's own failure is seen.
TEST_F(UpdaterOnSimulatedDisplay, DisplayUnpluggedBelowFullBarAbortsWithTheNotFoundBox)
{
    const std::wstring strEvent = UseUnplugEvent();
    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    ASSERT_NO_FATAL_FAILURE(WaitForDisplayStageBelowFullBar(seen));
    const HANDLE hUnplug = CreateEventW(nullptr, TRUE, FALSE, strEvent.c_str());
    ASSERT_NE(hUnplug, nullptr);
    ASSERT_TRUE(SetEvent(hUnplug));
    const auto box = m_updater.WaitForBox(30s);
    CloseHandle(hUnplug);
    ASSERT_TRUE(box.has_value()) << "no box after the unplug";
    ExpectBox(*box, kLostDuringUpdate, MB_ICONWARNING, {IDOK});
    // The bar stands where the unplug found it.
    const auto caption = ParseCaption(m_updater.ProgressText());
    ASSERT_TRUE(caption.has_value()) << Narrow(m_updater.ProgressText());
    EXPECT_EQ(caption->first, kDisplayCaption);
    EXPECT_LT(caption->second, 100);
    EXPECT_LT(m_updater.ProgressPos(), 100);
    ASSERT_TRUE(m_updater.Answer(*box, IDOK));

    // Nothing more: no result box after the abort (it would keep the program from ending).
    ExpectExitZero();
    // The FX3 stage had finished; the display stage was cut short before its last blocks.
    ExpectFx3FlashHoldsImage137();
    const std::vector<uint8_t> decrypted = DecryptedDisplayImage();
    const std::vector<uint8_t> flash = Dump(L"display-flash.bin");
    EXPECT_FALSE(flash.size() >= decrypted.size() &&
                 std::equal(decrypted.begin(), decrypted.end(), flash.begin()))
        << "the display image was written whole although the display went away";
}

// A device change while the display stage's bar stands at 100 percent (the display takes its
// time to start from the new image) is passed over, and so is a close from the frame: the
// update ends as it would have, with the success box. The display stays attached, so the change
// would be passed over below the full bar as well; what this case holds is that neither the
// change nor the close disturbs the stage's end while the display restarts.
TEST_F(UpdaterOnSimulatedDisplay, DeviceChangeAtFullBarIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StartToDialog());
    ASSERT_NO_FATAL_FAILURE(ConfirmUpdate());
    std::vector<CProgressSeen> seen;
    ASSERT_TRUE(WaitForCaption(
        [](const auto& c) { return c.first == kDisplayCaption && c.second == 100; }, seen))
        << "the display stage never reached 100 percent; the bar showed:\n"
        << Describe(seen) << Describe(m_updater.WaitForBox(0ms));
    // The result has not come yet: the change meets the full bar, not the finished update.
    ASSERT_FALSE(m_updater.WaitForBox(0ms).has_value());
    m_updater.SendDeviceChange();
    m_updater.Close();
    ASSERT_NO_FATAL_FAILURE(ExpectSuccessToTheEnd(seen));
}

} // namespace
