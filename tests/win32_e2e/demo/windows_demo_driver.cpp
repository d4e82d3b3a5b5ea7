// The hands of scripts/windows-demo: runs the shipped program beside this driver (where
// scripts/windows-sim put the stand-in StUSBD.dll) and does what a person would, slowly enough to
// be watched: reads the dialog, presses Update, answers the confirmation with OK, and answers the
// result. Every box and every change of the progress bar is told on the standard output; with
// --pictures DIR (a path of the build machine) the screen is pictured at each step.
//
//   windows-demo-driver.exe PROGRAM.exe [--pause MS] [--pictures DIR]
//
// Exit code: 0 when the update succeeded, 1 when it did not, 2 when the program could not be
// driven (no dialog, no box where one was due).

#include "tests/win32_e2e/updater_driver.h"

#include <cstdio>
#include <string>

namespace {

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text)
        out += c == L'\r' ? ' ' : c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void Say(const std::string& line)
{
    std::printf("windows-demo: %s\n", line.c_str());
    std::fflush(stdout);
}

struct CDemo {
    CUpdaterProcess updater;
    DWORD nPauseMs = 2000;
    std::string strPictures;
    int nPicture = 0;

    void Picture(const char* pszWhat)
    {
        if (strPictures.empty())
            return;
        char szName[64];
        std::snprintf(szName, sizeof(szName), "/%02d-%s.png", ++nPicture, pszWhat);
        const std::wstring error = updater.Screenshot(strPictures + szName, false);
        if (!error.empty())
            Say("no picture: " + Narrow(error));
    }

    // Shows the box, waits, presses nAnswer (the box's only button when it has one).
    bool Answer(const CBoxSeen& box, int nAnswer, const char* pszPicture)
    {
        Say("box \"" + Narrow(box.strText) + "\"");
        Picture(pszPicture);
        Sleep(nPauseMs);
        return updater.Answer(box, box.buttons.size() == 1 ? box.buttons[0] : nAnswer);
    }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: windows-demo-driver PROGRAM.exe [--pause MS] [--pictures DIR]\n");
        return 2;
    }
    CDemo demo;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--pause")
            demo.nPauseMs = static_cast<DWORD>(std::wcstoul(argv[i + 1], nullptr, 10));
        else if (option == L"--pictures")
            demo.strPictures = Narrow(argv[i + 1]);
    }
    if (!demo.updater.Start(argv[1])) {
        Say("cannot start the program");
        return 2;
    }
    // The boxes of the start-up (an up-to-date display, no display at all) come before the
    // dialog; each is shown and answered.
    HWND hDialog = nullptr;
    while ((hDialog = demo.updater.WaitForDialog(1s)) == nullptr) {
        if (const auto box = demo.updater.WaitForBox(0ms)) {
            demo.Answer(*box, IDOK, "start-up");
            continue;
        }
        if (demo.updater.HasExited()) {
            Say("the program ended without showing its dialog");
            return 1;
        }
    }
    Say("dialog: " + Narrow(demo.updater.ControlText(1000)) + ", package " +
        Narrow(demo.updater.ControlText(1015)) + ", update to " +
        Narrow(demo.updater.ControlText(1008)));
    Sleep(demo.nPauseMs);
    demo.Picture("dialog");
    if (!demo.updater.IsControlEnabled(1001)) {
        Say("Update is disabled: nothing to do; closing the dialog");
        demo.updater.Close();
        return demo.updater.WaitForExit(60s) ? 1 : 2;
    }
    Say("pressing Update");
    demo.updater.Click(1001);
    const auto confirm = demo.updater.WaitForBox(30s);
    if (!confirm) {
        Say("no confirmation came");
        return 2;
    }
    demo.Answer(*confirm, IDOK, "confirmation");

    std::wstring shown;
    bool bPictured = false;
    for (;;) {
        if (const auto box = demo.updater.WaitForBox(0ms)) {
            const bool bSucceeded = box->strText == L"Update succeeded.";
            demo.Answer(*box, IDOK, "result");
            const auto code = demo.updater.WaitForExit(60s);
            Say(code ? "the program ended with " + std::to_string(*code)
                     : "the program did not end");
            return code && bSucceeded ? 0 : 1;
        }
        if (demo.updater.HasExited()) {
            Say("the program ended without a result");
            return 1;
        }
        const std::wstring caption = demo.updater.ProgressText();
        if (caption != shown) {
            shown = caption;
            Say("progress " + Narrow(caption));
            const int nPos = demo.updater.ProgressPos();
            if (!bPictured && caption.rfind(L"Writing Firmware data", 0) == 0 && nPos >= 40) {
                bPictured = true;
                demo.Picture("updating");
            }
        }
        Sleep(1);
    }
}
