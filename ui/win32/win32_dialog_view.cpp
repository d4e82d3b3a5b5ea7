/*
 * Shows the update dialog as a real window. It builds the dialog modelessly from a hidden copy of
 * its resource template and routes window messages through DialogProc into HandleMessage.
 * HandleMessage forwards commands, close requests, system commands, timers and device changes to
 * the dialog events. RunModalLoop pumps the thread's messages until the host reports a stop
 * request, then shuts the host down and destroys the window. Control accessors send combo-box and
 * progress messages to child items and return 0, empty or -1 when no window exists. Several
 * setters call Create lazily. Help goes through a replaceable handler that by default opens an
 * .HLP file beside the executable.
 */
#include "ui/win32/win32_dialog_view.h"

#include <windows.h>

// After windows.h, which they build on.
#include <commctrl.h>
#include <dbt.h>
// The view's own MessageBox, not the system's A/W switch.
#undef MessageBox

#include <cstring>
#include <utility>
#include <vector>

namespace {

// This is compared with the WM_SYSCOMMAND wParam after its low four bits are masked off.
constexpr UINT kScClose = SC_CLOSE;

// The view keeps window and icon handles as void*; this turns them back into HWND.
HWND AsWindow(void* h)
{
    return static_cast<HWND>(h);
}

// WM_INITDIALOG's lParam is the view passed to CreateDialogIndirectParamW. Storing it in
// GWLP_USERDATA lets every later message find the view.
INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_INITDIALOG) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, lParam);
        reinterpret_cast<CWin32DialogView*>(lParam)->OnInitWindow(hWnd);
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG, or after Destroy zeroes the slot, find no view
    // and get default processing.
    auto* pView = reinterpret_cast<CWin32DialogView*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (pView == nullptr)
        return FALSE;
    bool bHandled = false;
    const intptr_t nResult = pView->HandleMessage(uMsg, static_cast<uintptr_t>(wParam),
                                                  static_cast<intptr_t>(lParam), bHandled);
    if (!bHandled)
        return FALSE;
    // A dialog procedure hands the result of these back directly, of all others through
    // DWLP_MSGRESULT.
    if (uMsg == WM_QUERYDRAGICON)
        return static_cast<INT_PTR>(nResult);
    SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, static_cast<LONG_PTR>(nResult));
    return TRUE;
}

// ShowAboutBox passes this by address as DialogBoxParamW's lParam. It lives on that function's
// stack, which lasts as long as the modal box.
struct AboutTexts {
    const wchar_t* pszCaption;
    const wchar_t* pszVersion;
    const wchar_t* pszCopyright;
    CWin32DialogView* pView;
};

INT_PTR CALLBACK AboutProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_INITDIALOG: {
        const auto* pTexts = reinterpret_cast<const AboutTexts*>(lParam);
        if (pTexts == nullptr)
            return TRUE;
        // The view stored here serves ID_HELP and WM_HELP. The view learns the box's window before
        // any text is set.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pTexts->pView));
        if (pTexts->pView != nullptr)
            pTexts->pView->OnAboutBoxWindow(hWnd);
        if (pTexts->pszCaption != nullptr)
            SetWindowTextW(hWnd, pTexts->pszCaption);
        // The template's text lines have no ids: they are the static controls other than the
        // icon, in template order.
        const wchar_t* lines[] = {pTexts->pszVersion, pTexts->pszCopyright};
        size_t nLine = 0;
        // The walk stops after two text statics. A class name longer than the 16-character buffer
        // is truncated and so never equals "Static".
        for (HWND hChild = GetWindow(hWnd, GW_CHILD); hChild != nullptr && nLine < 2;
             hChild = GetWindow(hChild, GW_HWNDNEXT)) {
            wchar_t szClass[16] = {};
            GetClassNameW(hChild, szClass, 16);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(hChild, GWL_STYLE));
            if (lstrcmpiW(szClass, L"Static") != 0 || (style & SS_TYPEMASK) == SS_ICON)
                continue;
            if (lines[nLine] != nullptr)
                SetWindowTextW(hChild, lines[nLine]);
            ++nLine;
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(hWnd, LOWORD(wParam));
            return TRUE;
        }
        if (LOWORD(wParam) == ID_HELP) {
            if (auto* pView =
                    reinterpret_cast<CWin32DialogView*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA)))
                pView->OnHelpRequested();
            return TRUE;
        }
        return FALSE;
    case WM_HELP:
        if (auto* pView =
                reinterpret_cast<CWin32DialogView*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA)))
            pView->OnHelpRequested();
        // WM_HELP is reported as handled through DWLP_MSGRESULT.
        SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

std::wstring Win32HelpFilePath(const std::wstring& strExePath)
{
    const size_t nSlash = strExePath.find_last_of(L"\\/");
    const size_t nDot = strExePath.rfind(L'.');
    const bool bHasExtension =
        nDot != std::wstring::npos && (nSlash == std::wstring::npos || nDot > nSlash + 1);
    return (bHasExtension ? strExePath.substr(0, nDot) : strExePath) + L".HLP";
}

void Win32OpenHelpFile(void* hWnd, uint32_t nContext)
{
    // The buffer starts at MAX_PATH and doubles while the returned length fills it, which means
    // the name was cut short (260, then 520, and so on). A failed call (0) simply gives up.
    std::wstring strExe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, strExe.data(), static_cast<DWORD>(strExe.size()));
        if (n == 0)
            return;
        if (n < strExe.size()) {
            strExe.resize(n);
            break;
        }
        strExe.resize(strExe.size() * 2);
    }
    const std::wstring strHelp = Win32HelpFilePath(strExe);
    // Without a help file nothing happens, and no error is shown.
    if (GetFileAttributesW(strHelp.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    WinHelpW(AsWindow(hWnd), strHelp.c_str(), HELP_CONTEXT, nContext);
}

CWin32DialogView::CWin32DialogView(CWin32UiHost& host, void* hInstance)
    : m_host(host),
      m_hInstance(hInstance != nullptr ? hInstance : static_cast<void*>(GetModuleHandleW(nullptr)))
{
    // The progress and standard control classes are registered before any template creates those
    // controls.
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    const HINSTANCE hInst = static_cast<HINSTANCE>(m_hInstance);
    // An LR_SHARED icon is owned by the system, so the view never destroys it.
    m_hIcon = LoadImageW(hInst, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED);
    // SetHelpHandler can replace this default.
    m_helpHandler = Win32OpenHelpFile;
    // An about box left open would hold the program after its end: the quit of a lost display
    // or of the update's result closes it as well.
    m_host.SetLoopStopHandler([this] {
        // Ending the about box makes DialogBoxParamW in ShowAboutBox return IDCANCEL.
        if (m_hAbout != nullptr)
            ::EndDialog(AsWindow(m_hAbout), IDCANCEL);
    });
}

CWin32DialogView::~CWin32DialogView()
{
    // The handler is cleared first so that the host cannot call into a view that is being
    // destroyed.
    m_host.SetLoopStopHandler({});
    UnregisterDeviceNotifications();
    Destroy();
}

void CWin32DialogView::SetHelpHandler(std::function<void(void*, uint32_t)> handler)
{
    m_helpHandler = std::move(handler);
}

void CWin32DialogView::OnHelpRequested()
{
    // The topic is that of the dialog that is up: the about box while it shows, else the
    // update dialog.
    const bool bAbout = m_hAbout != nullptr;
    void* hWnd = bAbout ? m_hAbout : m_hWnd;
    // The help context is kHelpContextBase plus the dialog's resource id, so the about box's topic
    // differs from the update dialog's.
    const uint32_t nContext =
        kHelpContextBase + static_cast<uint32_t>(bAbout ? IDD_ABOUTBOX : IDD_UPDATER_DIALOG);
    if (m_helpHandler)
        m_helpHandler(hWnd, nContext);
}

bool CWin32DialogView::Create()
{
    // Create is idempotent, so the lazy callers may call it again and again.
    if (m_hWnd != nullptr)
        return true;
    const HINSTANCE hInst = static_cast<HINSTANCE>(m_hInstance);
    const HRSRC hFound = FindResourceW(hInst, MAKEINTRESOURCEW(IDD_UPDATER_DIALOG), RT_DIALOG);
    const HGLOBAL hLoaded = hFound != nullptr ? LoadResource(hInst, hFound) : nullptr;
    const void* pTemplate = hLoaded != nullptr ? LockResource(hLoaded) : nullptr;
    const DWORD nSize = hFound != nullptr ? SizeofResource(hInst, hFound) : 0;
    // A missing or truncated template fails without creating any window.
    if (pTemplate == nullptr || nSize < sizeof(DLGTEMPLATE))
        return false;

    // The template is visible; the copy is made hidden so that the window shows only when the
    // modal loop starts, after the start-up's boxes.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(pTemplate),
                              static_cast<const uint8_t*>(pTemplate) + nSize);
    // An extended template starts with version 1 and the signature 0xFFFF. Its style DWORD follows
    // helpID and exStyle at offset 12; a plain DLGTEMPLATE starts with its style at offset 0.
    const bool bExtended =
        nSize >= 16 && copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
    const size_t nStyleOffset = bExtended ? 12 : 0;
    DWORD dwStyle = 0;
    std::memcpy(&dwStyle, copy.data() + nStyleOffset, sizeof(dwStyle));
    dwStyle &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(copy.data() + nStyleOffset, &dwStyle, sizeof(dwStyle));

    // The dialog procedure's WM_INITDIALOG sets m_hWnd.
    const HWND hWnd =
        CreateDialogIndirectParamW(hInst, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()), nullptr,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
    // A failed creation also clears any handle that WM_INITDIALOG may already have stored.
    if (hWnd == nullptr) {
        m_hWnd = nullptr;
        return false;
    }
    m_hWnd = hWnd;
    return true;
}

void CWin32DialogView::OnInitWindow(void* hWindow)
{
    const HWND hWnd = AsWindow(hWindow);
    m_hWnd = hWnd;
    m_progress.Attach(GetDlgItem(hWnd, IDC_PROGRESS));
    // The host holds this window as its owner until Destroy hands it nullptr.
    m_host.SetOwner(hWnd);
}

void CWin32DialogView::Destroy()
{
    const HWND hWnd = AsWindow(m_hWnd);
    if (hWnd == nullptr)
        return;
    // The owner is released, the progress bar is detached and the user-data slot is zeroed before
    // DestroyWindow. That way DialogProc ignores the messages sent during destruction.
    m_host.SetOwner(nullptr);
    m_progress.Detach();
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    DestroyWindow(hWnd);
    m_hWnd = nullptr;
}

// Every control accessor goes through here, so calls made before Create or after Destroy reach no
// control.
void* CWin32DialogView::Item(int nID) const
{
    return m_hWnd != nullptr ? GetDlgItem(AsWindow(m_hWnd), nID) : nullptr;
}

intptr_t CWin32DialogView::SendItem(int nID, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) const
{
    const HWND hItem = AsWindow(Item(nID));
    if (hItem == nullptr)
        return 0;
    return static_cast<intptr_t>(
        SendMessageW(hItem, uMsg, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)));
}

void CWin32DialogView::SetMessageBoxCaption(const std::wstring& strCaption)
{
    m_host.SetCaption(strCaption);
}

void CWin32DialogView::RegisterDeviceNotifications(IDialogEvents& events)
{
    // Create runs first so that a window can receive the notifications. A handle that is already
    // held prevents a second registration.
    Create();
    m_pDeviceEvents = &events;
    if (m_hWnd == nullptr || m_hDevNotify != nullptr)
        return;
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    const Win32DeviceInterfaceGuid& guid = kDisplayDeviceInterfaceClass;
    // The program's GUID type is copied field by field into the system's GUID layout.
    filter.dbcc_classguid.Data1 = guid.Data1;
    filter.dbcc_classguid.Data2 = guid.Data2;
    filter.dbcc_classguid.Data3 = guid.Data3;
    std::memcpy(filter.dbcc_classguid.Data4, guid.Data4, sizeof(guid.Data4));
    // A refused registration only means fewer notifications; the dialog still hears of every
    // change the system sends to its window.
    m_hDevNotify =
        RegisterDeviceNotificationW(AsWindow(m_hWnd), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void CWin32DialogView::UnregisterDeviceNotifications()
{
    m_pDeviceEvents = nullptr;
    if (m_hDevNotify != nullptr) {
        UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(m_hDevNotify));
        m_hDevNotify = nullptr;
    }
}

void CWin32DialogView::SetTimer(uint32_t nIDEvent, uint32_t nElapseMs)
{
    // Like the other lazy setters, this creates the window if needed, because timers belong to the
    // window.
    Create();
    // The window's own timer: its WM_TIMER comes through every message loop of the thread,
    // the boxes' too, and setting it again starts its time anew.
    if (m_hWnd != nullptr)
        ::SetTimer(AsWindow(m_hWnd), static_cast<UINT_PTR>(nIDEvent), nElapseMs, nullptr);
}

void CWin32DialogView::KillTimer(uint32_t nIDEvent)
{
    if (m_hWnd != nullptr)
        ::KillTimer(AsWindow(m_hWnd), static_cast<UINT_PTR>(nIDEvent));
}

std::wstring CWin32DialogView::LoadResourceString(int nID) const
{
    // With no buffer the system hands out the string where the resource holds it, not ended by a
    // 0, and its length.
    const wchar_t* pszText = nullptr;
    const int nLength = LoadStringW(static_cast<HINSTANCE>(m_hInstance), static_cast<UINT>(nID),
                                    reinterpret_cast<LPWSTR>(&pszText), 0);
    // A missing string or a failed call gives an empty string.
    if (nLength <= 0 || pszText == nullptr)
        return {};
    return std::wstring(pszText, static_cast<size_t>(nLength));
}

void CWin32DialogView::SetWindowIcons()
{
    Create();
    if (m_hWnd == nullptr || m_hIcon == nullptr)
        return;
    // One image for both: the system draws the caption's small icon from the big one.
    SendMessageW(AsWindow(m_hWnd), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(AsWindow(m_hWnd), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
}

void CWin32DialogView::KeepDisplayAwake()
{
    // For as long as this thread lives the display stays on; never cleared, the thread's end
    // clears it.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
}

void CWin32DialogView::AppendSystemMenuItem(uint32_t nID, const wchar_t* pszText)
{
    Create();
    // A null or empty text adds nothing at all. Otherwise each call appends a separator and then
    // the item.
    if (m_hWnd == nullptr || pszText == nullptr || *pszText == L'\0')
        return;
    const HMENU hMenu = GetSystemMenu(AsWindow(m_hWnd), FALSE);
    if (hMenu == nullptr)
        return;
    AppendMenuW(hMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(hMenu, MF_STRING, nID, pszText);
}

void CWin32DialogView::SetControlText(int nID, const wchar_t* pszText)
{
    if (const HWND hItem = AsWindow(Item(nID)))
        SetWindowTextW(hItem, pszText != nullptr ? pszText : L"");
}

std::wstring CWin32DialogView::GetControlText(int nID) const
{
    const HWND hItem = AsWindow(Item(nID));
    if (hItem == nullptr)
        return {};
    const int nLength = GetWindowTextLengthW(hItem);
    if (nLength <= 0)
        return {};
    // The extra element is room for the terminator. The final resize keeps only what was actually
    // copied, since the text can be shorter than its length first reported.
    std::wstring text(static_cast<size_t>(nLength) + 1, L'\0');
    const int nCopied = GetWindowTextW(hItem, text.data(), nLength + 1);
    text.resize(static_cast<size_t>(nCopied > 0 ? nCopied : 0));
    return text;
}

void CWin32DialogView::EnableControl(int nID, bool bEnable)
{
    if (const HWND hItem = AsWindow(Item(nID)))
        EnableWindow(hItem, bEnable ? TRUE : FALSE);
}

bool CWin32DialogView::IsControlEnabled(int nID) const
{
    const HWND hItem = AsWindow(Item(nID));
    return hItem != nullptr && IsWindowEnabled(hItem);
}

void CWin32DialogView::SetFocus(int nID)
{
    if (const HWND hItem = AsWindow(Item(nID)))
        ::SetFocus(hItem);
}

int CWin32DialogView::ListGetCount(int nID) const
{
    const intptr_t n = SendItem(nID, CB_GETCOUNT, 0, 0);
    // A negative CB_ERR, or a missing control, counts as 0 items.
    return n > 0 ? static_cast<int>(n) : 0;
}

int CWin32DialogView::ListAddString(int nID, const wchar_t* pszText)
{
    // The result is the combo box's new index or its negative error code, and 0 when the control
    // is missing.
    return static_cast<int>(SendItem(
        nID, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(pszText != nullptr ? pszText : L"")));
}

void CWin32DialogView::ListDeleteString(int nID, int nIndex)
{
    SendItem(nID, CB_DELETESTRING, static_cast<uintptr_t>(nIndex), 0);
}

void CWin32DialogView::ListSetItemData(int nID, int nIndex, uintptr_t data)
{
    SendItem(nID, CB_SETITEMDATA, static_cast<uintptr_t>(nIndex), static_cast<intptr_t>(data));
}

uintptr_t CWin32DialogView::ListGetItemData(int nID, int nIndex) const
{
    // An index outside 0..count-1 gives 0 instead of sending the message.
    if (nIndex < 0 || nIndex >= ListGetCount(nID))
        return 0;
    return static_cast<uintptr_t>(SendItem(nID, CB_GETITEMDATA, static_cast<uintptr_t>(nIndex), 0));
}

int CWin32DialogView::ListGetCurSel(int nID) const
{
    // A missing control reports -1, the same value CB_GETCURSEL gives when nothing is selected.
    if (Item(nID) == nullptr)
        return -1;
    return static_cast<int>(SendItem(nID, CB_GETCURSEL, 0, 0));
}

void CWin32DialogView::ListSetCurSel(int nID, int nIndex)
{
    // The cast through intptr_t keeps -1 all ones, and CB_SETCURSEL with -1 clears the selection.
    SendItem(nID, CB_SETCURSEL, static_cast<uintptr_t>(static_cast<intptr_t>(nIndex)), 0);
}

void CWin32DialogView::SetProgressRange(int nLower, int nUpper)
{
    // PBM_SETRANGE32 takes the lower bound in wParam and the upper in lParam, each a full 32-bit
    // value.
    SendItem(IDC_PROGRESS, PBM_SETRANGE32, static_cast<uintptr_t>(static_cast<intptr_t>(nLower)),
             nUpper);
}

void CWin32DialogView::SetProgressPos(int nPos)
{
    SendItem(IDC_PROGRESS, PBM_SETPOS, static_cast<uintptr_t>(static_cast<intptr_t>(nPos)), 0);
}

int CWin32DialogView::GetProgressPos() const
{
    // This gives 0 when there is no progress control.
    return static_cast<int>(SendItem(IDC_PROGRESS, PBM_GETPOS, 0, 0));
}

void CWin32DialogView::UpdateWindow()
{
    // The bar is repainted first, then the dialog, with UpdateWindow handling each pending paint
    // right away.
    if (const HWND hItem = AsWindow(Item(IDC_PROGRESS)))
        ::UpdateWindow(hItem);
    if (m_hWnd != nullptr)
        ::UpdateWindow(AsWindow(m_hWnd));
}

int CWin32DialogView::MessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    return m_host.ShowMessageBox(pszText, uStyle);
}

int CWin32DialogView::ShowAboutBox(const wchar_t* pszCaption, const wchar_t* pszVersion,
                                   const wchar_t* pszCopyright)
{
    // Once the program is on its way out a box would only hold it up.
    if (m_host.LoopStopRequested())
        return kIdCancel;
    const AboutTexts texts = {pszCaption, pszVersion, pszCopyright, this};
    const INT_PTR nResult =
        DialogBoxParamW(static_cast<HINSTANCE>(m_hInstance), MAKEINTRESOURCEW(IDD_ABOUTBOX),
                        AsWindow(m_hWnd), AboutProc, reinterpret_cast<LPARAM>(&texts));
    // Once the box is gone, help and the stop handler target the update dialog again.
    m_hAbout = nullptr;
    // DialogBoxParamW gives 0 or -1 when the box could not run; both become kIdCancel.
    return nResult > 0 ? static_cast<int>(nResult) : kIdCancel;
}

int CWin32DialogView::RunModalLoop(IDialogEvents& events)
{
    // Without a window the host is shut down so that workers' sends return, and the loop reports
    // -1.
    if (!Create()) {
        m_host.Shutdown();
        return -1;
    }
    m_pEvents = &events;
    const HWND hWnd = AsWindow(m_hWnd);
    // A stop requested before the loop keeps the window hidden, and the while loop below never
    // runs.
    if (!m_host.LoopStopRequested()) {
        ShowWindow(hWnd, SW_SHOW);
        SetForegroundWindow(hWnd);
    }

    MSG msg;
    while (!m_host.LoopStopRequested()) {
        // A null window means all of the thread's messages are taken, including the host's and the
        // timers'. A result of -1 is an error and ends the loop.
        const BOOL bGot = GetMessageW(&msg, nullptr, 0, 0);
        if (bGot == -1)
            break;
        if (bGot == 0) {
            // A WM_QUIT from outside the program (the dialog's own quit is the host's): taken as
            // a request to close, which the dialog refuses while an update runs.
            events.OnClose();
            continue;
        }
        // IsDialogMessageW gives the modeless dialog its Tab, Enter and Esc handling.
        if (!IsDialogMessageW(hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    m_pEvents = nullptr;
    // The result is read before Shutdown, then the window is hidden and destroyed.
    const int nResult = m_host.LoopResult();
    // From here on a worker's send returns at once: nothing would handle it any more.
    m_host.Shutdown();
    ShowWindow(hWnd, SW_HIDE);
    Destroy();
    return nResult;
}

void CWin32DialogView::EndDialog(int nResult)
{
    m_host.RequestEnd(nResult);
}

void CWin32DialogView::PostQuit(int nExitCode)
{
    m_host.PostQuit(nExitCode);
}

intptr_t CWin32DialogView::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t /*lParam*/,
                                         bool& bHandled)
{
    bHandled = true;
    const HWND hWnd = AsWindow(m_hWnd);
    switch (uMsg) {
    case WM_COMMAND: {
        const int nID = LOWORD(wParam);
        const int nCode = HIWORD(wParam);
        // The framework's Help command is the application's, not the dialog logic's.
        if (static_cast<uint32_t>(nID) == ID_HELP) {
            OnHelpRequested();
            return 0;
        }
        // Commands arriving outside the modal loop count as handled but are ignored.
        if (m_pEvents == nullptr)
            return 0;
        if (nID == IDC_BUTTON_UPDATE && nCode == BN_CLICKED)
            m_pEvents->OnBnClickedUpdate();
        else if (nID == IDC_COMBO_DEVICE && nCode == CBN_SELCHANGE)
            m_pEvents->OnCbnSelchangeDevice();
        else if (nID == IDC_COMBO_PACKAGE && nCode == CBN_SELCHANGE)
            m_pEvents->OnCbnSelchangePackage();
        else if (nID == IDOK)
            m_pEvents->OnOK();
        else if (nID == IDCANCEL)
            m_pEvents->OnCancel();
        else
            bHandled = false;
        return 0;
    }
    case WM_CLOSE:
        // Never the default, which would end the dialog whatever runs: the logic decides.
        if (m_pEvents != nullptr)
            m_pEvents->OnClose();
        return 0;
    case WM_SYSCOMMAND: {
        // The system uses the low four bits of SC_ codes, so both ids are compared masked. The
        // full wParam still goes to OnSysCommand.
        const uint32_t nID = static_cast<uint32_t>(wParam) & 0xFFF0;
        if (nID == IDM_ABOUTBOX || nID == kScClose) {
            if (m_pEvents != nullptr)
                m_pEvents->OnSysCommand(static_cast<uint32_t>(wParam));
            return 0;
        }
        // Other system commands, such as move or minimize, keep their default handling.
        bHandled = false;
        return 0;
    }
    case WM_TIMER:
        // Timers reach only the registered device events; without a registration their ticks are
        // dropped.
        if (m_pDeviceEvents != nullptr)
            m_pDeviceEvents->OnTimer(static_cast<uint32_t>(wParam));
        return 0;
    case WM_HELP:
        // F1 asks for the Help command, as the framework has it.
        OnHelpRequested();
        return TRUE;
    case WM_DEVICECHANGE:
        // Whatever the event and whichever device: every change counts.
        if (m_pDeviceEvents != nullptr)
            m_pDeviceEvents->OnDeviceChange();
        // DialogProc stores this TRUE in DWLP_MSGRESULT, which grants any query the message
        // carries.
        return TRUE;
    case WM_PAINT: {
        // Only a minimized window with an icon is drawn here; every other paint is left to the
        // default.
        if (!IsIconic(hWnd) || m_hIcon == nullptr) {
            bHandled = false;
            return 0;
        }
        PAINTSTRUCT ps;
        const HDC hDC = BeginPaint(hWnd, &ps);
        SendMessageW(hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
        RECT rc;
        GetClientRect(hWnd, &rc);
        // The +1 rounds the centring up: a client 36 wide with a 32-wide icon gives x =
        // (36-32+1)/2 = 2.
        const int x = (rc.right - rc.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (rc.bottom - rc.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
        DrawIcon(hDC, x, y, static_cast<HICON>(m_hIcon));
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_QUERYDRAGICON:
        // DialogProc returns this handle directly rather than through DWLP_MSGRESULT.
        return reinterpret_cast<intptr_t>(m_hIcon);
    default:
        bHandled = false;
        return 0;
    }
}
