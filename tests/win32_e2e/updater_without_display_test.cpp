// The shipped program under a Wine that has no VQ Display at all: no monitor of the display, no
// driver. The not-found box is the only thing the user sees, and the program ends with 0.

#include "tests/win32_e2e/updater_driver.h"

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kMonitorNotFound[] =
    L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ Display "
    L"is powered on.";

TEST(UpdaterWithoutDisplay, ShowsTheNotFoundBoxUnderItsOwnNameAndEndsWithZero)
{
    const std::wstring bin = BinDir();
    if (bin.empty())
        GTEST_SKIP() << "VQD_BIN_DIR not set";
    const std::wstring shipped = bin + VQD_WIN32_PROGRAM_NAME + L".exe";
    // Every box is captioned with the program's file name without its extension, whatever the
    // user renamed it to.
    const std::wstring renamed = bin + L"VQ updater (copy).exe";
    ASSERT_TRUE(CopyFileW(shipped.c_str(), renamed.c_str(), FALSE));

    const struct {
        std::wstring strExe;
        std::wstring strCaption;
    } cases[] = {{shipped, VQD_WIN32_PROGRAM_NAME}, {renamed, L"VQ updater (copy)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.strCaption.begin(), c.strCaption.end()));
        CUpdaterProcess updater;
        ASSERT_TRUE(updater.Start(c.strExe)) << "CreateProcess failed: " << GetLastError();
        const auto box = updater.WaitForBox(60s);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->strCaption, c.strCaption);
        EXPECT_EQ(box->strText, kMonitorNotFound);
        EXPECT_EQ(box->uIcon, static_cast<uint32_t>(MB_ICONWARNING));
        EXPECT_EQ(box->buttons, std::vector<int>{IDOK});
        // The dialog stays hidden behind the boxes of its start-up and never shows after them.
        EXPECT_EQ(updater.Dialog(), nullptr);
        ASSERT_TRUE(updater.Answer(*box, IDOK));
        EXPECT_EQ(updater.WaitForExit(30s), std::optional<DWORD>(0));
        EXPECT_EQ(updater.WaitForDialog(0ms), nullptr);
    }
    DeleteFileW(renamed.c_str());
}

} // namespace
