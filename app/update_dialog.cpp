#include "app/update_dialog.h"

#include "app/about_box.h"
#include "app/progress_caption.h"
#include "images/data_info.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace {

constexpr size_t kTextBufferChars = 1024;
constexpr uint32_t kScClose = 0xF060;

const CDispFwInfo* PackageDispFwInfo(const CTargetCameraBase& dev, int nIndex)
{
    const auto& packages = dev.Packages();
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= packages.size())
        return nullptr;
    return packages[static_cast<size_t>(nIndex)].pDispFwInfo;
}

} // namespace

CvqddisplayfwupdaterDlg::CvqddisplayfwupdaterDlg(IDialogView& view, DeviceFactory createDevice,
                                                 MonitorFinder findMonitor)
    : m_view(view), m_createDevice(std::move(createDevice)), m_findMonitor(std::move(findMonitor))
{}

CvqddisplayfwupdaterDlg::~CvqddisplayfwupdaterDlg()
{
    DeleteDevices();
}

int CvqddisplayfwupdaterDlg::DoModal()
{
    if (OnCreate() == -1)
        return -1;
    OnInitDialog();
    const int nResult = m_view.RunModalLoop(*this);
    OnDestroy();
    return nResult;
}

int CvqddisplayfwupdaterDlg::OnCreate()
{
    // From here on device changes reach the dialog, also inside the boxes of its start-up. A
    // failed registration only means they go unnoticed; it is not reported.
    m_view.RegisterDeviceNotifications(*this);
    return 0;
}

bool CvqddisplayfwupdaterDlg::OnInitDialog()
{
    // The about item is what the string table says it is; without the string there is none.
    const std::wstring strAboutMenu = m_view.LoadResourceString(IDS_ABOUTBOX);
    if (!strAboutMenu.empty())
        m_view.AppendSystemMenuItem(IDM_ABOUTBOX, strAboutMenu.c_str());
    m_view.SetWindowIcons();
    // The display must not switch itself off halfway through an update.
    m_view.KeepDisplayAwake();

    const uint32_t nMonitor = m_findMonitor ? m_findMonitor() : 0;
    if (nMonitor == 0) {
        m_outcome = EDialogOutcome::kNoMonitor;
        m_view.MessageBox(kTextMonitorNotFound, kMbOk | kMbIconWarning);
        PostQuit();
        return false;
    }
    RefreshDeviceList();
    m_bFinished = 0;
    return true;
}

void CvqddisplayfwupdaterDlg::OnDestroy()
{
    m_view.KillTimer(kDeviceChangeSettleTimer);
    m_bChangeSettling = false;
    m_view.UnregisterDeviceNotifications();
    DeleteDevices();
}

void CvqddisplayfwupdaterDlg::DeleteDevices()
{
    m_devices.clear();
}

void CvqddisplayfwupdaterDlg::RefreshDeviceList()
{
    // A device change inside a box of the rebuild (the discovery's own boxes, the up-to-date
    // box) is kept for when the list is whole: rebuilt in the middle, the half-built list
    // would let go of nothing while the new discovery finds the display held by the object
    // being built, and say there is none. The change is not lost: one more rebuild follows.
    if (m_bRefreshing) {
        m_bRefreshPending = true;
        return;
    }
    m_bRefreshing = true;
    do {
        m_bRefreshPending = false;
        m_nPackageSel = 0;
        BuildDeviceList();
    } while (m_bRefreshPending && !m_bQuitPosted);
    m_bRefreshing = false;
}

void CvqddisplayfwupdaterDlg::BuildDeviceList()
{
    // The old objects go first: the factory can open the display only while nobody holds it.
    DeleteDevices();
    while (m_view.ListGetCount(IDC_COMBO_DEVICE) != 0)
        m_view.ListDeleteString(IDC_COMBO_DEVICE, 0);
    m_view.ListSetCurSel(IDC_COMBO_DEVICE, -1);

    for (auto dev = m_createDevice ? m_createDevice() : nullptr; dev; dev = m_createDevice()) {
        CTargetCameraBase* pDev = dev.get();
        m_devices.push_back(std::move(dev));
        m_view.ListAddString(IDC_COMBO_DEVICE, pDev->Name());
        m_view.ListSetItemData(IDC_COMBO_DEVICE, m_view.ListGetCount(IDC_COMBO_DEVICE) - 1,
                               reinterpret_cast<uintptr_t>(pDev));
    }

    const int nCount = m_view.ListGetCount(IDC_COMBO_DEVICE);
    if (nCount > 0) {
        m_view.ListSetCurSel(IDC_COMBO_DEVICE, 0);
        m_view.SetFocus(IDC_BUTTON_UPDATE);
        m_view.EnableControl(IDC_COMBO_DEVICE, nCount > 1);
        RefreshPackageList();
        return;
    }
    m_outcome = EDialogOutcome::kNoDevices;
    std::wstring strReason = m_strNoDevicesReason;
    if (strReason.empty() && m_explainNoDevices)
        strReason = m_explainNoDevices();
    if (strReason.empty())
        m_view.MessageBox(kTextNoDevices, kMbOk);
    else
        m_view.MessageBox(strReason.c_str(), kMbOk | kMbIconError);
    PostQuit();
}

void CvqddisplayfwupdaterDlg::PostQuit()
{
    m_bQuitPosted = true;
    m_view.PostQuit(0);
}

void CvqddisplayfwupdaterDlg::RefreshPackageList()
{
    CTargetCameraBase* pDev = GetSelectedDevice();
    if (pDev == nullptr) {
        m_view.SetControlText(IDC_STATIC_VERSION, kTextVersionNotAvailable);
        m_view.EnableControl(IDC_BUTTON_UPDATE, false);
        while (m_view.ListGetCount(IDC_COMBO_PACKAGE) > 0)
            m_view.ListDeleteString(IDC_COMBO_PACKAGE, 0);
        m_view.EnableControl(IDC_COMBO_PACKAGE, false);
        return;
    }

    while (m_view.ListGetCount(IDC_COMBO_PACKAGE) > 0)
        m_view.ListDeleteString(IDC_COMBO_PACKAGE, 0);
    const auto& packages = pDev->Packages();
    m_view.EnableControl(IDC_COMBO_PACKAGE, packages.size() > 1);
    for (const FirmwarePackage& package : packages)
        m_view.ListAddString(IDC_COMBO_PACKAGE, package.name != nullptr ? package.name : L"");
    if (m_nPackageSel < m_view.ListGetCount(IDC_COMBO_PACKAGE))
        m_view.ListSetCurSel(IDC_COMBO_PACKAGE, m_nPackageSel);

    ShowVersion();
}

void CvqddisplayfwupdaterDlg::ShowVersion()
{
    CTargetCameraBase* pDev = GetSelectedDevice();
    if (pDev == nullptr) {
        m_view.SetControlText(IDC_STATIC_VERSION, kTextVersionNotAvailable);
        m_view.EnableControl(IDC_BUTTON_UPDATE, false);
        return;
    }

    const uint32_t nDisplay = pDev->DispFwVersion();
    wchar_t szLine[kTextBufferChars] = {};
    // A selection without a package (or a package without a display record) has no version
    // to compare; the line says so instead of reading past the list.
    if (const CDispFwInfo* pInfo = PackageDispFwInfo(*pDev, m_nPackageSel)) {
        const uint32_t nPackage = pInfo->m_nVersion;
        if (nPackage == nDisplay)
            std::swprintf(szLine, kTextBufferChars, L"%06X", nDisplay);
        else if (nPackage > nDisplay)
            std::swprintf(szLine, kTextBufferChars, L"%06X", nPackage);
        else
            std::swprintf(szLine, kTextBufferChars, L"%06X(New) -> %06X(Old)", nDisplay, nPackage);
    } else {
        std::swprintf(szLine, kTextBufferChars, L"%ls", kTextVersionNotAvailable);
    }
    m_view.SetControlText(IDC_STATIC_VERSION, szLine);

    // The button follows the first package, whichever one is selected.
    const auto& packages = pDev->Packages();
    const bool bEnable =
        !packages.empty() && (m_bForce || packages.front().pDispFwInfo == nullptr ||
                              packages.front().pDispFwInfo->m_nVersion > nDisplay);
    m_view.EnableControl(IDC_BUTTON_UPDATE, bEnable);
    if (bEnable) {
        m_outcome = EDialogOutcome::kReady;
        return;
    }
    m_outcome = EDialogOutcome::kUpToDate;
    m_view.MessageBox(kTextUpToDate, kMbOk | kMbIconInformation);
}

CTargetCameraBase* CvqddisplayfwupdaterDlg::GetSelectedDevice() const
{
    const int nSel = m_view.ListGetCurSel(IDC_COMBO_DEVICE);
    if (nSel < 0)
        return nullptr;
    return reinterpret_cast<CTargetCameraBase*>(m_view.ListGetItemData(IDC_COMBO_DEVICE, nSel));
}

void CvqddisplayfwupdaterDlg::OnCbnSelchangeDevice()
{
    m_nPackageSel = 0;
    RefreshPackageList();
}

void CvqddisplayfwupdaterDlg::OnCbnSelchangePackage()
{
    m_nPackageSel = m_view.ListGetCurSel(IDC_COMBO_PACKAGE);
    ShowVersion();
}

void CvqddisplayfwupdaterDlg::OnBnClickedUpdate()
{
    // One update per run: a second start would wait for the running worker, which waits for us.
    if (m_bUpdating || GetSelectedDevice() == nullptr)
        return;

    const int nAnswer =
        m_view.MessageBox(kTextConfirmUpdate, kMbOkCancel | kMbIconInformation | kMbDefButton2);
    if (nAnswer == kIdCancel) {
        m_outcome = EDialogOutcome::kCancelled;
        return;
    }

    // The box's nested loop may have rebuilt the list and deleted every device object it had,
    // so the device is looked up only now. Without one, or with one the rebuild found up to
    // date, there is nothing to start: the rebuild has told the user so itself.
    CTargetCameraBase* pDev = GetSelectedDevice();
    if (pDev == nullptr || !m_view.IsControlEnabled(IDC_BUTTON_UPDATE))
        return;

    const auto nPackageIndex = static_cast<uint64_t>(static_cast<int64_t>(m_nPackageSel));
    if (!pDev->StartUpdate(nPackageIndex, this)) {
        m_outcome = EDialogOutcome::kRefused;
        return;
    }
    m_view.EnableControl(IDC_BUTTON_UPDATE, false);
    m_view.EnableControl(IDC_COMBO_PACKAGE, false);
    m_bUpdating = true;
    m_outcome = EDialogOutcome::kUpdating;
}

intptr_t CvqddisplayfwupdaterDlg::HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    switch (uMsg) {
    case WM_UPDATE_PROGRESS:
        return OnUpdateProgress(wParam, lParam);
    case WM_UPDATE_RESULT:
        return OnUpdateResult(wParam, lParam);
    default:
        return 0;
    }
}

intptr_t CvqddisplayfwupdaterDlg::OnUpdateProgress(uintptr_t wParam, intptr_t /*lParam*/)
{
    // Only objects this dialog owns can report; anything else would be a stale pointer.
    const auto* pDev = reinterpret_cast<const CTargetCameraBase*>(wParam);
    const bool bOwned = std::any_of(m_devices.begin(), m_devices.end(),
                                    [pDev](const auto& dev) { return dev.get() == pDev; });
    if (!bOwned)
        return 0;

    const ProgressReport report = pDev->GetProgress();
    const unsigned nPercent = ProgressBarPercent(report.fProgress);
    m_view.SetControlText(IDC_PROGRESS,
                          ProgressCaption(report.fProgress, report.pszCaption).c_str());
    m_view.SetProgressRange(0, 100);
    m_view.SetProgressPos(static_cast<int>(nPercent));
    m_view.UpdateWindow();
    return 0;
}

intptr_t CvqddisplayfwupdaterDlg::OnUpdateResult(uintptr_t /*wParam*/, intptr_t lParam)
{
    // A result that overtook the abort of a lost display is not news to the user any more.
    if (m_bFinished != 0)
        return 0;
    m_bFinished = 1;
    if (lParam != 0) {
        m_outcome = EDialogOutcome::kSucceeded;
        m_view.MessageBox(kTextUpdateSucceeded, kMbOk | kMbIconInformation);
    } else {
        m_outcome = EDialogOutcome::kFailed;
        m_view.MessageBox(kTextUpdateFailed, kMbOk | kMbIconError);
    }
    PostQuit();
    m_bUpdating = false;
    return 0;
}

bool CvqddisplayfwupdaterDlg::OnDeviceChange()
{
    if (!m_bUpdating) {
        // One plug brings several changes, and every USB device brings them, the display or
        // not; each rebuild opens the display again and asks its version over the serial line.
        // So the list is rebuilt once, when the changes have stopped coming.
        m_bChangeSettling = true;
        m_view.SetTimer(kDeviceChangeSettleTimer, kDeviceChangeSettleMs);
        return true;
    }
    OnDeviceChangeWhileUpdating();
    return true;
}

void CvqddisplayfwupdaterDlg::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent != kDeviceChangeSettleTimer)
        return;
    m_view.KillTimer(kDeviceChangeSettleTimer);
    if (!m_bChangeSettling)
        return;
    m_bChangeSettling = false;
    // Once the dialog has ended its run there is nothing to list any more.
    if (m_bQuitPosted)
        return;
    // An update started while the changes settled: the list belongs to it now and is not
    // rebuilt, but the display may be what went.
    if (m_bUpdating) {
        OnDeviceChangeWhileUpdating();
        return;
    }
    RefreshDeviceList();
}

void CvqddisplayfwupdaterDlg::OnDeviceChangeWhileUpdating()
{
    if (m_bFinished != 0)
        return;
    // A stage that has reported 100 percent is done with the display; leave it be.
    if (static_cast<int16_t>(m_view.GetProgressPos()) >= 100)
        return;
    CTargetCameraBase* pDev = GetSelectedDevice();
    // Another device came or went: stopping now would leave the display's flash half written
    // for nothing.
    if (pDev != nullptr && m_isDisplayPresent && m_isDisplayPresent(*pDev))
        return;

    m_bFinished = 1;
    m_outcome = EDialogOutcome::kAborted;
    if (pDev != nullptr)
        pDev->AbortUpdate();
    m_view.MessageBox(kTextDeviceLost, kMbOk | kMbIconWarning);
    PostQuit();
}

void CvqddisplayfwupdaterDlg::OnClose()
{
    if (MayEnd())
        m_view.EndDialog(kIdCancel);
}

void CvqddisplayfwupdaterDlg::OnOK()
{
    if (MayEnd())
        m_view.EndDialog(kIdOk);
}

void CvqddisplayfwupdaterDlg::OnCancel()
{
    if (MayEnd())
        m_view.EndDialog(kIdCancel);
}

void CvqddisplayfwupdaterDlg::OnSysCommand(uint32_t nID)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(m_view);
        about.DoModal();
    } else if ((nID & 0xFFF0) == kScClose) {
        OnClose();
    }
}
