// The program's resources as the system reads them: the dialog templates made into real windows
// (the test program carries the same resource script as the updater), the string, the icon, and
// the resources of the shipped executable itself.

#include "app/about_box.h"
#include "app/dialog_view.h"
#include "platform/resource_source.h"
#include "tests/ui/win32/win32_ui_test_support.h"
#include "ui/win32/win32_dialog_view.h"
#include "ui/win32/win32_ui_host.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring ClassOf(HWND hWnd)
{
    wchar_t sz[64] = {};
    GetClassNameW(hWnd, sz, 64);
    return sz;
}

DWORD StyleOf(HWND hWnd)
{
    return static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE));
}

// A control's rectangle in the dialog's client coordinates, and a template rectangle in dialog
// units converted as the dialog converts them.
RECT ClientRectOf(HWND hDlg, HWND hCtl)
{
    RECT rc;
    GetWindowRect(hCtl, &rc);
    MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}
// The dialog converts a control's place and size each on its own, so both are converted here.
RECT DialogUnits(HWND hDlg, int x, int y, int cx, int cy)
{
    RECT pos = {x, y, 0, 0};
    RECT size = {0, 0, cx, cy};
    MapDialogRect(hDlg, &pos);
    MapDialogRect(hDlg, &size);
    return RECT{pos.left, pos.top, pos.left + size.right, pos.top + size.bottom};
}

// One control of an extended dialog template, as the resource holds it.
struct CTemplateItem {
    DWORD dwStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int nID = 0;
};

// The controls of the extended dialog template nID in this program's resources, in order.
std::vector<CTemplateItem> TemplateItems(int nID)
{
    const HINSTANCE hInst = GetModuleHandleW(nullptr);
    const HRSRC hFound = FindResourceW(hInst, MAKEINTRESOURCEW(nID), RT_DIALOG);
    if (hFound == nullptr)
        return {};
    const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(hInst, hFound)));
    const size_t nSize = SizeofResource(hInst, hFound);
    size_t at = 0;
    const auto word = [&]() -> uint16_t {
        const uint16_t w = at + 2 <= nSize ? static_cast<uint16_t>(p[at] | (p[at + 1] << 8)) : 0;
        at += 2;
        return w;
    };
    const auto dword = [&]() -> uint32_t {
        const uint32_t lo = word();
        return lo | (static_cast<uint32_t>(word()) << 16);
    };
    const auto skipSzOrOrd = [&] {
        const uint16_t first = word();
        if (first == 0xFFFF)
            word();
        else if (first != 0)
            while (at < nSize && word() != 0) {
            }
    };
    if (word() != 1 || word() != 0xFFFF) // not an extended template
        return {};
    dword(); // help id
    dword(); // extended style
    const DWORD dwDialogStyle = dword();
    const int nItems = word();
    at += 8;       // x, y, cx, cy
    skipSzOrOrd(); // menu
    skipSzOrOrd(); // class
    skipSzOrOrd(); // title
    if (dwDialogStyle & (DS_SETFONT | DS_SHELLFONT)) {
        at += 6; // point size, weight, italic, charset
        skipSzOrOrd();
    }
    std::vector<CTemplateItem> items;
    for (int i = 0; i < nItems && at < nSize; ++i) {
        at = (at + 3) & ~size_t{3};
        CTemplateItem item;
        dword(); // help id
        dword(); // extended style
        item.dwStyle = dword();
        item.x = static_cast<int16_t>(word());
        item.y = static_cast<int16_t>(word());
        item.cx = static_cast<int16_t>(word());
        item.cy = static_cast<int16_t>(word());
        item.nID = static_cast<int>(dword());
        skipSzOrOrd(); // class
        skipSzOrOrd(); // title
        at += word();  // creation data
        items.push_back(item);
    }
    return items;
}

struct CControlCase {
    int nID;
    const wchar_t* pszClass;
    const wchar_t* pszText;
    int x, y, cx, cy; // dialog units; a combo box's height is its drop-down's
    DWORD dwStyleSet;
    bool bEnabled;
};

TEST(Win32DialogTemplate, TheUpdateDialogHasTheTemplatesControlsIdsTextsStylesAndPlaces)
{
    CWin32UiHost host;
    CWin32DialogView view(host);
    ASSERT_TRUE(view.Create());
    const HWND hDlg = static_cast<HWND>(view.Window());
    ASSERT_NE(hDlg, nullptr);

    EXPECT_EQ(WindowTextOf(hDlg), L"VQ Display Firmware Updater");
    const DWORD dwStyle = StyleOf(hDlg);
    for (const DWORD bit : {DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU},
                            DWORD{WS_THICKFRAME}, DWORD{DS_SETFONT}})
        EXPECT_EQ(dwStyle & bit, bit) << std::hex << bit;
    EXPECT_TRUE(GetWindowLongPtrW(hDlg, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    // Made hidden: it shows when the modal loop starts, after the start-up's boxes.
    EXPECT_FALSE(IsWindowVisible(hDlg));
    RECT rcClient;
    GetClientRect(hDlg, &rcClient);
    const RECT rcSize = DialogUnits(hDlg, 0, 0, 199, 74);
    EXPECT_EQ(rcClient.right, rcSize.right);
    EXPECT_EQ(rcClient.bottom, rcSize.bottom);

    LOGFONTW lf = {};
    const auto hFont = reinterpret_cast<HFONT>(SendMessageW(hDlg, WM_GETFONT, 0, 0));
    ASSERT_NE(hFont, nullptr);
    ASSERT_EQ(GetObjectW(hFont, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    EXPECT_STREQ(lf.lfFaceName, L"MS UI Gothic");

    const CControlCase cases[] = {
        {IDC_COMBO_DEVICE, L"ComboBox", L"", 6, 6, 131, 150,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, true},
        {IDC_BUTTON_UPDATE, L"Button", L"&Update", 138, 6, 50, 14, WS_TABSTOP, false},
        {IDC_STATIC_UPDATE_TO, L"Static", L"Update to ", 10, 42, 33, 8, SS_CENTER, true},
        {IDC_PROGRESS, L"msctls_progress32", L"", 7, 59, 181, 14, WS_BORDER, true},
        {IDC_STATIC_VERSION, L"Static", L"N.A.", 44, 42, 111, 8, SS_LEFT, true},
        {IDC_COMBO_PACKAGE, L"ComboBox", L"", 8, 24, 180, 30,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, true},
    };
    const std::vector<CTemplateItem> templateItems = TemplateItems(IDD_UPDATER_DIALOG);
    // Six controls with ids and the group box, in the template's order.
    ASSERT_EQ(templateItems.size(), 7u);
    const int order[] = {IDC_COMBO_DEVICE, IDC_BUTTON_UPDATE,  IDC_STATIC_UPDATE_TO, -1,
                         IDC_PROGRESS,     IDC_STATIC_VERSION, IDC_COMBO_PACKAGE};
    for (size_t i = 0; i < templateItems.size(); ++i)
        EXPECT_EQ(templateItems[i].nID, order[i]) << i;
    for (const CControlCase& c : cases) {
        SCOPED_TRACE(c.nID);
        const HWND hCtl = GetDlgItem(hDlg, c.nID);
        ASSERT_NE(hCtl, nullptr);
        EXPECT_EQ(ClassOf(hCtl), c.pszClass);
        EXPECT_EQ(WindowTextOf(hCtl), c.pszText);
        // Styles as the template holds them: the controls change some of their own once made
        // (a combo box hands its scroll bar to its list, the progress control trades its border
        // for an edge).
        const auto item = std::find_if(templateItems.begin(), templateItems.end(),
                                       [&](const CTemplateItem& t) { return t.nID == c.nID; });
        ASSERT_NE(item, templateItems.end());
        EXPECT_EQ(item->dwStyle & c.dwStyleSet, c.dwStyleSet);
        EXPECT_EQ(item->x, c.x);
        EXPECT_EQ(item->y, c.y);
        EXPECT_EQ(item->cx, c.cx);
        EXPECT_EQ(item->cy, c.cy);
        EXPECT_EQ(IsWindowEnabled(hCtl) != FALSE, c.bEnabled);
        const RECT rcWant = DialogUnits(hDlg, c.x, c.y, c.cx, c.cy);
        const RECT rcHave = ClientRectOf(hDlg, hCtl);
        EXPECT_EQ(rcHave.left, rcWant.left);
        EXPECT_EQ(rcHave.top, rcWant.top);
        EXPECT_EQ(rcHave.right, rcWant.right);
        if (ClassOf(hCtl) != L"ComboBox") { // a closed combo box is as high as its font makes it
            EXPECT_EQ(rcHave.bottom, rcWant.bottom);
        }
    }
    // The button is a plain push button, the combo boxes keep their order (unsorted), and the
    // group box frames the package list and the version line without a caption or an id.
    EXPECT_EQ(templateItems[1].dwStyle & BS_TYPEMASK, DWORD{BS_PUSHBUTTON});
    EXPECT_EQ(templateItems[0].dwStyle & CBS_SORT, 0u);
    EXPECT_EQ(templateItems[6].dwStyle & CBS_SORT, 0u);
    EXPECT_EQ(templateItems[3].dwStyle & BS_TYPEMASK, DWORD{BS_GROUPBOX});
    int nGroups = 0;
    for (HWND h = GetWindow(hDlg, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        if (ClassOf(h) == L"Button" && (StyleOf(h) & BS_TYPEMASK) == BS_GROUPBOX) {
            ++nGroups;
            const int nID = GetDlgCtrlID(h);
            EXPECT_TRUE(nID == -1 || nID == 0xFFFF) << nID;
            EXPECT_EQ(WindowTextOf(h), L"");
            const RECT rcWant = DialogUnits(hDlg, 6, 18, 184, 39);
            const RECT rcHave = ClientRectOf(hDlg, h);
            EXPECT_EQ(rcHave.left, rcWant.left);
            EXPECT_EQ(rcHave.bottom, rcWant.bottom);
        }
    }
    EXPECT_EQ(nGroups, 1);
}

// A dialog procedure that leaves every message to the dialog manager (CALLBACK: __stdcall on
// 32-bit Windows, which a lambda cannot be).
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

TEST(Win32DialogTemplate, TheAboutBoxHasItsTextsIconAndDefaultButton)
{
    const HWND hAbout = CreateDialogParamW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUTBOX), nullptr, NoDialogProc, 0);
    ASSERT_NE(hAbout, nullptr);
    EXPECT_EQ(WindowTextOf(hAbout), kAboutBoxCaption);
    const DWORD dwStyle = StyleOf(hAbout);
    for (const DWORD bit :
         {DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}, DWORD{DS_MODALFRAME}})
        EXPECT_EQ(dwStyle & bit, bit) << std::hex << bit;
    RECT rcClient;
    GetClientRect(hAbout, &rcClient);
    const RECT rcSize = DialogUnits(hAbout, 0, 0, 170, 62);
    EXPECT_EQ(rcClient.right, rcSize.right);
    EXPECT_EQ(rcClient.bottom, rcSize.bottom);

    std::vector<std::wstring> texts;
    int nIcons = 0;
    for (HWND h = GetWindow(hAbout, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        if (ClassOf(h) != L"Static")
            continue;
        if ((StyleOf(h) & SS_TYPEMASK) == SS_ICON) {
            ++nIcons;
            EXPECT_NE(SendMessageW(h, STM_GETICON, 0, 0), 0);
        } else {
            texts.push_back(WindowTextOf(h));
        }
    }
    EXPECT_EQ(nIcons, 1);
    EXPECT_EQ(texts, (std::vector<std::wstring>{kAboutBoxVersion, kAboutBoxCopyright}));
    const HWND hOk = GetDlgItem(hAbout, IDOK);
    ASSERT_NE(hOk, nullptr);
    EXPECT_EQ(WindowTextOf(hOk), L"OK");
    EXPECT_EQ(StyleOf(hOk) & BS_TYPEMASK, DWORD{BS_DEFPUSHBUTTON});
    DestroyWindow(hAbout);
}

TEST(Win32DialogTemplate, TheStringTableHoldsTheAboutItemAndTheIconGroupFourImages)
{
    const HINSTANCE hInst = GetModuleHandleW(nullptr);
    wchar_t sz[128] = {};
    ASSERT_GT(LoadStringW(hInst, IDS_ABOUTBOX, sz, 128), 0);
    EXPECT_STREQ(sz, kAboutBoxMenuText);

    const HRSRC hGroup = FindResourceW(hInst, MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_NE(hGroup, nullptr);
    const auto* pDir = static_cast<const uint8_t*>(LockResource(LoadResource(hInst, hGroup)));
    ASSERT_NE(pDir, nullptr);
    ASSERT_GE(SizeofResource(hInst, hGroup), 6u);
    EXPECT_EQ(pDir[4] | (pDir[5] << 8), 4); // idCount of the icon directory
    for (const int nSize : {16, 32, 48}) {
        const HANDLE hIcon =
            LoadImageW(hInst, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, nSize, nSize, 0);
        EXPECT_NE(hIcon, nullptr) << nSize;
        if (hIcon != nullptr)
            DestroyIcon(static_cast<HICON>(hIcon));
    }
}

std::wstring ShippedExe()
{
    const char* pszDir = std::getenv("VQD_BIN_DIR");
    if (pszDir == nullptr || *pszDir == '\0')
        return {};
    std::wstring dir(pszDir, pszDir + std::strlen(pszDir));
    std::replace(dir.begin(), dir.end(), L'/', L'\\');
    return dir + L"\\" + VQD_WIN32_PROGRAM_NAME + L".exe";
}

struct ModuleDeleter {
    void operator()(HMODULE h) const { FreeLibrary(h); }
};

std::string ResourceText(HMODULE hModule, LPCWSTR type, LPCWSTR name)
{
    const HRSRC h = FindResourceW(hModule, name, type);
    if (h == nullptr)
        return {};
    const auto* p = static_cast<const char*>(LockResource(LoadResource(hModule, h)));
    return p != nullptr ? std::string(p, SizeofResource(hModule, h)) : std::string();
}

std::wstring VersionString(const std::vector<uint8_t>& info, const wchar_t* pszName)
{
    std::wstring key = std::wstring(L"\\StringFileInfo\\000904b0\\") + pszName;
    void* pValue = nullptr;
    UINT nLength = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &pValue, &nLength) || pValue == nullptr)
        return L"<missing>";
    return static_cast<const wchar_t*>(pValue);
}

TEST(Win32ShippedProgram, CarriesBothImagesDialogsIconStringVersionAndManifest)
{
    const std::wstring exe = ShippedExe();
    if (exe.empty())
        GTEST_SKIP() << "VQD_BIN_DIR not set";
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter> module(LoadLibraryExW(
        exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_NE(module, nullptr) << GetLastError();
    const HMODULE hExe = module.get();
    const HMODULE hSelf = GetModuleHandleW(nullptr);

    // Both images, byte for byte those of the build (this test program embeds the same files).
    for (const uint16_t id : {kFX3ImageResourceId, kDispFwImageResourceId}) {
        SCOPED_TRACE(id);
        const std::string image = ResourceText(hExe, kFirmwareResourceType, MAKEINTRESOURCEW(id));
        EXPECT_EQ(image.size(), id == kFX3ImageResourceId ? 151660u : 393232u);
        EXPECT_EQ(image, ResourceText(hSelf, kFirmwareResourceType, MAKEINTRESOURCEW(id)));
    }
    // Dialogs, icon group, the string's block and the manifest, as this test's own copies.
    const struct {
        LPCWSTR type;
        int id;
    } same[] = {{RT_DIALOG, IDD_ABOUTBOX},
                {RT_DIALOG, IDD_UPDATER_DIALOG},
                {RT_GROUP_ICON, IDR_MAINFRAME},
                {RT_STRING, IDS_ABOUTBOX / 16 + 1},
                {RT_MANIFEST, 1}};
    for (const auto& r : same) {
        SCOPED_TRACE(r.id);
        const std::string resource = ResourceText(hExe, r.type, MAKEINTRESOURCEW(r.id));
        EXPECT_FALSE(resource.empty());
        EXPECT_EQ(resource, ResourceText(hSelf, r.type, MAKEINTRESOURCEW(r.id)));
    }

    const std::string manifest = ResourceText(hExe, RT_MANIFEST, MAKEINTRESOURCEW(1));
    for (const char* piece : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                              "level=\"asInvoker\" uiAccess=\"false\"", ">true</dpiAware>"})
        EXPECT_NE(manifest.find(piece), std::string::npos) << piece;

    DWORD dwHandle = 0;
    const DWORD nInfo = GetFileVersionInfoSizeW(exe.c_str(), &dwHandle);
    ASSERT_GT(nInfo, 0u);
    std::vector<uint8_t> info(nInfo);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, nInfo, info.data()));
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nFixed = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &nFixed));
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010004u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0u);
    EXPECT_EQ(pFixed->dwProductVersionMS, 0x00010004u);
    EXPECT_EQ(pFixed->dwProductVersionLS, 0u);
    EXPECT_EQ(pFixed->dwFileType, DWORD{VFT_APP});
    // Each bitness's program names its own file.
    const std::wstring file = std::wstring(VQD_WIN32_PROGRAM_NAME) + L".exe";
    const struct {
        const wchar_t* pszName;
        const wchar_t* pszValue;
    } strings[] = {{L"FileVersion", L"1.04.0.0"},
                   {L"ProductVersion", L"1.04.0.0"},
                   {L"FileDescription", L"vqd-display-fw-updater"},
                   {L"InternalName", file.c_str()},
                   {L"OriginalFilename", file.c_str()},
                   {L"ProductName", L"VQ Display Firmware Updater"},
                   {L"CompanyName", L"VQ Display updater authors"},
                   {L"LegalCopyright", kAboutBoxCopyright}};
    for (const auto& s : strings)
        EXPECT_EQ(VersionString(info, s.pszName), s.pszValue)
            << std::string(s.pszName, s.pszName + wcslen(s.pszName));
    WORD* pTranslation = nullptr;
    UINT nTranslation = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&pTranslation), &nTranslation));
    ASSERT_GE(nTranslation, 4u);
    EXPECT_EQ(pTranslation[0], 0x0009);
    EXPECT_EQ(pTranslation[1], 0x04B0);
}

} // namespace
