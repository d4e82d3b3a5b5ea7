/*
 * Drives the program from outside. Start launches it with CreateProcessW. Windows are found by
 * enumerating all top-level windows and keeping this process's visible dialog-class ones. Controls
 * are read through SendMessageTimeoutW with a 5-second bound, and pressed through posted messages.
 * WaitForDialog stores the update dialog in m_hDialog, which every control reader and Click,
 * Close, SystemCommand and SendDeviceChange address, so it has to succeed before they mean
 * anything. WaitForBox and Answer share m_answered, so a box already pressed but still on screen
 * is not handed out twice. Screenshot runs ImageMagick's import outside Wine and polls for a
 * complete PNG.
 */
#include "tests/win32_e2e/updater_driver.h"

#include "ui/win32/win32_dib.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The id of a message box's text, in the system's box template.
constexpr int kBoxTextId = 0xFFFF;
// The ids of a message box's icon: Windows' and Wine's box templates differ.
constexpr int kBoxIconIds[] = {0x14, 0x0440};

// The buffer starts zeroed, so a failed GetClassNameW yields an empty name, and longer class names
// are cut to 63 characters.
std::wstring ClassOf(HWND hWnd)
{
    wchar_t sz[64] = {};
    GetClassNameW(hWnd, sz, 64);
    return sz;
}

std::wstring TextOf(HWND hWnd)
{
    // A null handle, as GetDlgItem gives for a missing control or a null m_hDialog, yields empty
    // text without sending anything.
    if (hWnd == nullptr)
        return {};
    // Through WM_GETTEXT with a bound, so a hung program cannot hang the driver; in one message,
    // since a text that changes between asking its length and reading it would come cut.
    std::wstring text(4096, L'\0');
    DWORD_PTR nCopied = 0;
    // A timeout or a failed send also yields empty text, the same as a control with no text.
    if (!SendMessageTimeoutW(hWnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &nCopied))
        return {};
    // nCopied excludes the terminator and is clamped to 4095, so the terminator slot is never
    // kept; a 10-character caption gives nCopied 10 and a string of size 10.
    text.resize(std::min<size_t>(static_cast<size_t>(nCopied), text.size() - 1));
    return text;
}

// Returns -1 when the send times out or fails; ComboCount and ComboCurSel pass that straight
// through.
LRESULT SendBounded(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR nResult = 0;
    if (!SendMessageTimeoutW(hWnd, uMsg, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &nResult))
        return -1;
    return static_cast<LRESULT>(nResult);
}

// The icon's kind by its colours, read from the screen: the system's error icon is red, its
// warning icon yellow, its information icon blue. Icon handles are the showing process's own, so
// the pixels are what another process can compare.
uint32_t IconKind(HWND hIcon)
{
    RECT rc;
    // A hidden icon gives 0 at once; WaitForBox retries until the icon is painted.
    if (hIcon == nullptr || !IsWindowVisible(hIcon) || !GetWindowRect(hIcon, &rc))
        return 0;
    const int nWidth = rc.right - rc.left;
    const int nHeight = rc.bottom - rc.top;
    // The 256-pixel bound keeps the DIB small; a system icon is far smaller.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 256 || nHeight > 256)
        return 0;
    const CWin32ScreenDib dib(nWidth, nHeight);
    if (!dib.IsValid())
        return 0;
    // Copies the screen pixels under the icon's rectangle, so what is classified is what is drawn,
    // whatever window covers it.
    BitBlt(dib.Dc(), 0, 0, nWidth, nHeight, dib.Screen(), rc.left, rc.top, SRCCOPY);
    const std::vector<uint32_t> pixels = dib.Pixels();
    int nRed = 0, nYellow = 0, nBlue = 0;
    for (const uint32_t px : pixels) {
        // Pixels are read as 0x00RRGGBB. The red and yellow tests differ in green (below 90 versus
        // above 140), so no pixel counts as both.
        const int r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
        if (r > 170 && g < 90 && b < 90)
            ++nRed;
        else if (r > 170 && g > 140 && b < 90)
            ++nYellow;
        else if (b > 150 && r < 110 && g < 200)
            ++nBlue;
    }
    // A colour must cover a tenth of the icon: a 32x32 icon needs 102 pixels. Red also has to beat
    // yellow and blue, and yellow has to beat blue.
    const int nEnough = nWidth * nHeight / 10;
    if (nRed >= nEnough && nRed > nYellow && nRed > nBlue)
        return MB_ICONERROR;
    if (nYellow >= nEnough && nYellow > nBlue)
        return MB_ICONWARNING;
    if (nBlue >= nEnough)
        return MB_ICONINFORMATION;
    return 0;
}

} // namespace

// Each byte of the variable is widened on its own, so only ASCII paths come through as written.
std::wstring BinDir()
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    if (pszDir == nullptr || *pszDir == '\0')
        return {};
    std::wstring dir;
    // Slashes become backslashes: "C:/out/bin" yields "C:\out\bin\".
    for (const char* p = pszDir; *p != '\0'; ++p)
        dir += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    if (dir.back() != L'\\')
        dir += L'\\';
    return dir;
}

CUpdaterProcess::~CUpdaterProcess()
{
    // Kill runs first because it still needs the process handle that is closed below.
    Kill();
    if (m_pi.hThread != nullptr)
        CloseHandle(m_pi.hThread);
    if (m_pi.hProcess != nullptr)
        CloseHandle(m_pi.hProcess);
}

bool CUpdaterProcess::Start(const std::wstring& strExe, const std::wstring& strWorkDir,
                            const std::wstring& strArgs)
{
    // The quoted executable path becomes argv[0]. CreateProcessW may write into the command line,
    // hence cmd.data() rather than a constant string.
    std::wstring cmd = L"\"" + strExe + L"\"";
    if (!strArgs.empty())
        cmd += L" " + strArgs;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    return CreateProcessW(strExe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          strWorkDir.empty() ? nullptr : strWorkDir.c_str(), &si, &m_pi) != 0;
}

namespace {

struct CDialogSearch {
    DWORD pid;
    std::vector<HWND> windows;
};

// A named CALLBACK function, not a lambda: on 32-bit Windows the callback must be __stdcall.
BOOL CALLBACK CollectDialogsProc(HWND hWnd, LPARAM lParam)
{
    auto& c = *reinterpret_cast<CDialogSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    // "#32770" is the system dialog class, shared by the update dialog, message boxes and the
    // about box.
    if (pid == c.pid && IsWindowVisible(hWnd) && ClassOf(hWnd) == L"#32770")
        c.windows.push_back(hWnd);
    // TRUE keeps EnumWindows going over every top-level window.
    return TRUE;
}

struct CVisibleSearch {
    DWORD pid;
    size_t nVisible;
};

BOOL CALLBACK CountVisibleProc(HWND hWnd, LPARAM lParam)
{
    auto& c = *reinterpret_cast<CVisibleSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    if (pid == c.pid && IsWindowVisible(hWnd))
        ++c.nVisible;
    return TRUE;
}

} // namespace

// Counts visible windows of any class, unlike TopLevelWindows.
size_t CUpdaterProcess::VisibleWindowCount() const
{
    CVisibleSearch ctx{m_pi.dwProcessId, 0};
    EnumWindows(CountVisibleProc, reinterpret_cast<LPARAM>(&ctx));
    return ctx.nVisible;
}

// Returns only this process's visible dialog-class windows, in EnumWindows order.
std::vector<HWND> CUpdaterProcess::TopLevelWindows() const
{
    CDialogSearch ctx{m_pi.dwProcessId, {}};
    EnumWindows(CollectDialogsProc, reinterpret_cast<LPARAM>(&ctx));
    return ctx.windows;
}

bool CUpdaterProcess::IsAnsweredBox(HWND hWnd) const
{
    return std::find(m_answered.begin(), m_answered.end(), hWnd) != m_answered.end();
}

std::optional<CBoxSeen> CUpdaterProcess::WaitForBox(std::chrono::milliseconds timeout)
{
    // With a zero timeout WaitUntil runs the lambda once, so WaitForBox(0ms) is a single look.
    std::optional<CBoxSeen> seen;
    WaitUntil(
        [&] {
            // Boxes pressed earlier that are gone are forgotten: their handles may come again.
            std::erase_if(m_answered, [](HWND h) { return !IsWindow(h); });
            for (HWND hWnd : TopLevelWindows()) {
                const HWND hText = GetDlgItem(hWnd, kBoxTextId);
                // A box is told apart by its 0xFFFF text child; the update dialog has none and is
                // skipped.
                if (hText == nullptr || IsAnsweredBox(hWnd))
                    continue;
                CBoxSeen box;
                box.hWnd = hWnd;
                box.strCaption = TextOf(hWnd);
                box.strText = TextOf(hText);
                for (HWND hChild = GetWindow(hWnd, GW_CHILD); hChild != nullptr;
                     hChild = GetWindow(hChild, GW_HWNDNEXT)) {
                    if (ClassOf(hChild) != L"Button" || !IsWindowVisible(hChild))
                        continue;
                    // Buttons are recorded in child order, which is the order ExpectBox compares
                    // against.
                    box.buttons.push_back(GetDlgCtrlID(hChild));
                    // The default button is drawn as such: the box's template marks it.
                    if ((GetWindowLongPtrW(hChild, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                        box.nDefaultId = GetDlgCtrlID(hChild);
                }
                // A box that has just come may not be painted yet: a visible icon is read
                // until it shows its colours.
                for (const int nIconId : kBoxIconIds) {
                    const HWND hIcon = GetDlgItem(hWnd, nIconId);
                    // Once one template's icon has given a kind, the other id is not read. Each
                    // unreadable visible icon can delay the return by up to 3 seconds.
                    if (hIcon == nullptr || !IsWindowVisible(hIcon) || box.uIcon != 0)
                        continue;
                    WaitUntil([&] { return (box.uIcon = IconKind(hIcon)) != 0; }, 3s);
                }
                seen = box;
                return true;
            }
            // Ends the wait early when the program has ended, so seen stays empty.
            return HasExited();
        },
        timeout);
    return seen;
}

bool CUpdaterProcess::Answer(const CBoxSeen& box, int nButtonId)
{
    // An id the box does not show is refused before anything is posted.
    if (std::find(box.buttons.begin(), box.buttons.end(), nButtonId) == box.buttons.end())
        return false;
    // Recorded before posting so that a WaitForBox racing the box's closing does not return it
    // again.
    m_answered.push_back(box.hWnd);
    // Posted, not sent, so the driver never blocks on the box's thread; lParam carries the
    // button's handle, as a real click would.
    return PostMessageW(box.hWnd, WM_COMMAND, MAKEWPARAM(nButtonId, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(box.hWnd, nButtonId))) != 0;
}

HWND CUpdaterProcess::WaitForDialog(std::chrono::milliseconds timeout)
{
    WaitUntil(
        [&] {
            for (HWND hWnd : TopLevelWindows()) {
                // The dialog is recognised by having both control 1001 and control 1005.
                if (GetDlgItem(hWnd, 1001) != nullptr && GetDlgItem(hWnd, 1005) != nullptr) {
                    m_hDialog = hWnd;
                    return true;
                }
            }
            return HasExited();
        },
        timeout);
    // m_hDialog outlives the wait, so a dialog found earlier is still returned, but only while its
    // window exists.
    return m_hDialog != nullptr && IsWindow(m_hDialog) ? m_hDialog : nullptr;
}

HWND CUpdaterProcess::WaitForWindow(const std::wstring& strCaption,
                                    std::chrono::milliseconds timeout)
{
    HWND hFound = nullptr;
    WaitUntil(
        [&] {
            for (HWND hWnd : TopLevelWindows()) {
                // The caption must match exactly; the first window in enumeration order wins.
                if (TextOf(hWnd) == strCaption) {
                    hFound = hWnd;
                    return true;
                }
            }
            return HasExited();
        },
        timeout);
    return hFound;
}

std::wstring CUpdaterProcess::ControlText(int nID) const
{
    return TextOf(GetDlgItem(m_hDialog, nID));
}

bool CUpdaterProcess::IsControlEnabled(int nID) const
{
    const HWND hItem = GetDlgItem(m_hDialog, nID);
    return hItem != nullptr && IsWindowEnabled(hItem);
}

int CUpdaterProcess::ComboCount(int nID) const
{
    return static_cast<int>(SendBounded(GetDlgItem(m_hDialog, nID), CB_GETCOUNT, 0, 0));
}

int CUpdaterProcess::ComboCurSel(int nID) const
{
    return static_cast<int>(SendBounded(GetDlgItem(m_hDialog, nID), CB_GETCURSEL, 0, 0));
}

std::wstring CUpdaterProcess::ProgressText() const
{
    return TextOf(GetDlgItem(m_hDialog, 1005));
}

int CUpdaterProcess::ProgressPos() const
{
    const HWND hItem = GetDlgItem(m_hDialog, 1005);
    // -1 stands for a missing bar, apart from positions the bar reports.
    return hItem != nullptr ? static_cast<int>(SendBounded(hItem, PBM_GETPOS, 0, 0)) : -1;
}

void CUpdaterProcess::SendDeviceChange()
{
    // DBT_DEVNODES_CHANGED, as the system sends when any device comes or goes.
    SendNotifyMessageW(m_hDialog, WM_DEVICECHANGE, 0x0007, 0);
}

void CUpdaterProcess::Click(int nID)
{
    // BM_CLICK on a disabled button does nothing, so Click cannot press Update while it is
    // disabled.
    PostMessageW(GetDlgItem(m_hDialog, nID), BM_CLICK, 0, 0);
}

void CUpdaterProcess::SystemCommand(UINT nCommand)
{
    PostMessageW(m_hDialog, WM_SYSCOMMAND, nCommand, 0);
}

void CUpdaterProcess::Close()
{
    PostMessageW(m_hDialog, WM_CLOSE, 0, 0);
}

std::optional<DWORD> CUpdaterProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (m_pi.hProcess == nullptr)
        return std::nullopt;
    // The millisecond count is cast to DWORD, so the wait is the requested timeout, capped by the
    // cast.
    if (WaitForSingleObject(m_pi.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD nCode = 0;
    GetExitCodeProcess(m_pi.hProcess, &nCode);
    return nCode;
}

bool CUpdaterProcess::HasExited() const
{
    // A program never started counts as exited, so every wait ends at its first look.
    return m_pi.hProcess == nullptr || WaitForSingleObject(m_pi.hProcess, 0) == WAIT_OBJECT_0;
}

void CUpdaterProcess::Kill()
{
    if (m_pi.hProcess != nullptr && !HasExited()) {
        // Exit code 255, then up to 5 seconds for the process to actually go.
        TerminateProcess(m_pi.hProcess, 255);
        WaitForSingleObject(m_pi.hProcess, 5000);
    }
}

std::wstring EnvironmentVariable(const wchar_t* pszName)
{
    // The first call reports the size including the terminator; the second reports the length
    // without it. For "abc" that is 4, then 3.
    const DWORD nNeeded = GetEnvironmentVariableW(pszName, nullptr, 0);
    if (nNeeded == 0)
        return {};
    std::wstring value(nNeeded, L'\0');
    const DWORD n = GetEnvironmentVariableW(pszName, value.data(), nNeeded);
    // If the variable grew between the two calls, the second call returns a size not below nNeeded
    // and the value becomes empty.
    value.resize(n < nNeeded ? n : 0);
    return value;
}

std::wstring CUpdaterProcess::Screenshot(const std::string& strPng, bool bDialogOnly) const
{
    const std::wstring tool = EnvironmentVariable(L"VQD_IMPORT");
    const std::wstring display = EnvironmentVariable(L"DISPLAY");
    if (tool.empty())
        return L"VQD_IMPORT does not name ImageMagick's import";
    if (display.empty())
        return L"no DISPLAY to take the picture of";
    // Wine starts a program of the build machine when given its path on drive Z:.
    std::wstring exe = L"Z:" + tool;
    std::replace(exe.begin(), exe.end(), L'/', L'\\');
    std::wstring cmd = L"\"" + exe + L"\" -display " + display + L" -window root";
    if (bDialogOnly) {
        RECT rc;
        if (m_hDialog == nullptr || !GetWindowRect(m_hDialog, &rc))
            return L"no dialog to cut the picture to";
        // The geometry is WxH+X+Y: a dialog at (100,50)-(500,350) gives "-crop 400x300+100+50".
        // +repage drops the page offset.
        cmd += L" -crop " + std::to_wstring(rc.right - rc.left) + L"x" +
               std::to_wstring(rc.bottom - rc.top) + L"+" + std::to_wstring(rc.left) + L"+" +
               std::to_wstring(rc.top) + L" +repage";
    }
    // Widened byte by byte, so only ASCII picture paths survive.
    const std::wstring png(strPng.begin(), strPng.end());
    cmd += L" \"" + png + L"\"";
    std::wstring pngOnZ = L"Z:" + png;
    std::replace(pngOnZ.begin(), pngOnZ.end(), L'/', L'\\');
    // Removing any earlier file stops a leftover picture from satisfying the wait below.
    DeleteFileW(pngOnZ.c_str());

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return L"cannot start " + exe + L" (error " + std::to_wstring(GetLastError()) + L")";
    // Wine hands out no handle that waits for a program of the build machine, nor its exit
    // code: the picture itself tells when it has been taken, by its closing chunk.
    if (pi.hThread != nullptr)
        CloseHandle(pi.hThread);
    if (pi.hProcess != nullptr)
        CloseHandle(pi.hProcess);
    static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr uint8_t kPngEnd[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const bool bTaken = WaitUntil(
        [&] {
            const auto bytes = ReadWholeFile(pngOnZ);
            // The file counts as finished only once it begins with the PNG signature and ends with
            // the IEND chunk; a file still being written fails the end check.
            return bytes && bytes->size() > sizeof(kPngSignature) + sizeof(kPngEnd) &&
                   std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes->begin()) &&
                   std::equal(std::begin(kPngEnd), std::end(kPngEnd),
                              bytes->end() - static_cast<ptrdiff_t>(sizeof(kPngEnd)));
        },
        30s);
    if (!bTaken)
        return L"import left no whole PNG at " + png + L" within 30 seconds";
    return {};
}

std::optional<CBoxSeen> WatchProgressUntilBox(CUpdaterProcess& updater,
                                              std::vector<CProgressSeen>& seen,
                                              std::chrono::milliseconds timeout)
{
    // The deadline is checked only at box looks, so it holds to within one 10 ms look.
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto nextBoxLook = std::chrono::steady_clock::now();
    for (;;) {
        // Each read is a message the program's UI thread answers between the worker's
        // progress reports, so back-to-back reads see nearly every step.
        CProgressSeen now{updater.ProgressText(), updater.ProgressPos()};
        // Only changes are appended, so a bar standing still adds one entry, not thousands.
        if (seen.empty() || !(seen.back() == now))
            seen.push_back(now);
        const auto t = std::chrono::steady_clock::now();
        // Box looks are spaced 10 ms apart, because each one enumerates every window and may wait
        // on an icon.
        if (t >= nextBoxLook) {
            if (auto box = updater.WaitForBox(0ms))
                return box;
            if (updater.HasExited() || t >= end)
                return std::nullopt;
            nextBoxLook = t + 10ms;
        }
    }
}

std::vector<uint8_t> ProgramResource(const std::wstring& strExe, uint16_t wId)
{
    const HMODULE hModule = LoadLibraryExW(
        strExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (hModule == nullptr)
        return {};
    std::vector<uint8_t> bytes;
    if (const HRSRC hFound = FindResourceW(hModule, MAKEINTRESOURCEW(wId), L"FPGARBF_FILES")) {
        const DWORD nSize = SizeofResource(hModule, hFound);
        const HGLOBAL hLoaded = LoadResource(hModule, hFound);
        const auto* p = hLoaded ? static_cast<const uint8_t*>(LockResource(hLoaded)) : nullptr;
        // The bytes are copied before FreeLibrary, after which p no longer points at anything.
        if (p != nullptr)
            bytes.assign(p, p + nSize);
    }
    FreeLibrary(hModule);
    return bytes;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& strPath)
{
    std::ifstream in(std::filesystem::path(strPath), std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty vector; only a file that cannot be opened gives nothing.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
