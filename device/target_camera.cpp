#include "device/target_camera.h"

#include "device/serial_port.h"
#include "device/version_text.h"
#include "dispfw/ftdi_enumeration.h"
#include "images/data_info.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>

namespace {

constexpr const wchar_t* kNoDevice = L"No device is available.";
constexpr const wchar_t* kMultipleDevices =
    L"There are multiple VQD devices. Please connect only one.";
constexpr const wchar_t* kVersionQuestion =
    L"Fail to get a version number of the device.\nWill you update the device?";
constexpr const wchar_t* kUpdateCanceled = L"Updating is canceled.";

// The display's first channel is the one whose serial number begins with this letter.
constexpr char kDisplayChannelSerialPrefix = 'A';

} // namespace

std::unique_ptr<CTargetCamera> CTargetCamera::Create(CDeviceContext& platform)
{
    if (!LoadUsbAccessLibrary(platform.usb))
        return nullptr;

    uint32_t nDevices = 0;
    platform.d2xx.ListDevicesCount(&nDevices, kD2xxListNumberOnly);
    if (nDevices == 0 || nDevices > 0x7FFFFFFFu)
        return nullptr;

    uint32_t nIndex = 0;
    for (; nIndex < nDevices; ++nIndex) {
        char szSerial[kD2xxListSerialSize] = {};
        platform.d2xx.ListDeviceSerial(nIndex, szSerial,
                                       kD2xxListByIndex | kD2xxOpenBySerialNumber);
        if (szSerial[0] == kDisplayChannelSerialPrefix)
            break;
    }
    if (nIndex == nDevices)
        return nullptr;

    D2xxHandle hFtdi = nullptr;
    platform.d2xx.Open(nIndex, &hFtdi);
    if (!hFtdi)
        return nullptr;
    CD2xxChannel ftdi(platform.d2xx, hFtdi);

    // A camera interface that is already open (by an earlier device object) refuses to open
    // again, so the dialog's list holds one display.
    const CameraHandle hCamera = platform.camera.Open(0);
    if (hCamera == kCameraHandleInvalid)
        return nullptr;

    std::unique_ptr<CTargetCamera> pCamera(new CTargetCamera(platform, std::move(ftdi), hCamera));
    std::swprintf(pCamera->m_szName, std::size(pCamera->m_szName), L"VQ Display(%d)",
                  static_cast<int>(nIndex));
    pCamera->AddPackages();
    RunDisplayRecord display;
    for (const wchar_t* p = pCamera->m_szName; *p != L'\0'; ++p)
        display.strName += *p < 0x80 ? static_cast<char>(*p) : '?';
    display.nDispFwVersion = pCamera->m_nDispFwVersion;
    display.strDispFwVersionText = pCamera->m_strDispFwVersionText;
    display.wFX3FwVersion = pCamera->m_wFX3FwVersion;
    platform.journal.SetDisplay(display);
    return pCamera;
}

void CTargetCamera::AddPackages()
{
    m_packages.push_back(FirmwarePackage{g_DispFwInfo.m_pszPackageName, &g_DispFwInfo, &g_FX3Info});
}

CTargetCameraBase::CTargetCameraBase(CDeviceContext& platform, CD2xxChannel ftdi,
                                     CameraHandle hCamera)
    : m_platform(platform), m_ftdi(std::move(ftdi)), m_hCamera(hCamera)
{
    IUiHost& ui = m_platform.ui;
    m_platform.camera.GetVersion(m_hCamera, &m_wCameraInfo1, &m_wCameraInfo2, &m_wCameraInfo3,
                                 &m_wFX3FwVersion);

    std::vector<FtdiDeviceRecord> records;
    const int32_t nRecords = EnumerateFtdiDevices(m_platform.d2xx, records);
    if (nRecords < 2) {
        ui.ShowMessageBox(kNoDevice, kMbIconError);
        return;
    }
    if (nRecords > 2) {
        ui.ShowMessageBox(kMultipleDevices, kMbIconError);
        return;
    }

    // Kept to tell later, without touching the display, whether it is still attached.
    for (const FtdiDeviceRecord& record : records) {
        if (!record.strSerialNumber.empty())
            m_serialChannel = record;
    }

    // The display's serial channel is the one listed with a port; the other record is the
    // channel this object holds open, listed blank.
    int32_t nPort = records[0].nComPort;
    if (nPort < 0) {
        nPort = records[1].nComPort;
        if (nPort <= 0) {
            ui.ShowMessageBox(kNoDevice, kMbIconError);
            return;
        }
    }

    VersionText abVersion = {};
    int32_t nStatus;
    {
        CSerialPort port(m_platform.serial, static_cast<uint32_t>(nPort), 1);
        if (!port.IsOpen()) {
            ui.ShowMessageBox(kNoDevice, kMbIconError);
            return;
        }
        nStatus = port.QueryVersion(abVersion);
        port.Close();
    }

    if (nStatus == 0) {
        m_nDispFwVersion = DispFwVersionFromText(abVersion);
        // Only printable characters are kept for the log: the text is the display's to send.
        for (size_t i = 0; i < 8 && abVersion[i] != 0; ++i)
            m_strDispFwVersionText +=
                abVersion[i] >= 0x20 && abVersion[i] < 0x7F ? static_cast<char>(abVersion[i]) : '?';
        return;
    }
    if (ui.ShowMessageBox(kVersionQuestion, kMbIconError | kMbYesNo) == kIdYes) {
        m_nDispFwVersion = kDispFwVersionUnknown;
    } else {
        ui.ShowMessageBox(kUpdateCanceled, kMbIconError);
        ui.PostQuit(0);
    }
}

CTargetCameraBase::~CTargetCameraBase()
{
    // The run uses this object's members, so a finished run is waited for before they go. The
    // dialog deletes its device objects only when no update runs; after an abort the run has
    // been abandoned and Wait returns at once.
    Wait();
    m_ftdi.Close();
    m_platform.camera.Close(m_hCamera);
}

void CTargetCameraBase::SetProgress(float fPercent, const wchar_t* pszCaption)
{
    // A terminated run reports nothing more: the dialog has given up on it.
    if (CWorker::StopRequested())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fProgress = fPercent;
        m_pszProgressCaption = pszCaption;
    }
    // The dialog's thread handles the report while this thread waits; the wait is a pause of
    // the run, so an abort never has to wait for it. Only locals are used inside the pause.
    IUiHost& ui = m_platform.ui;
    const HNotifyWnd hWnd = m_hNotifyWnd;
    const uintptr_t wParam = reinterpret_cast<uintptr_t>(static_cast<CTargetCameraBase*>(this));
    CWorker::CPause pause;
    ui.SendToUi(hWnd, WM_UPDATE_PROGRESS, wParam, 0);
}

bool CTargetCameraBase::IsDisplayListed() const
{
    if (m_serialChannel.strSerialNumber.empty())
        return false;
    ID2xxDeviceList& d2xx = m_platform.d2xx;
    uint32_t nCount = 0;
    if (d2xx.CreateDeviceInfoList(&nCount) != kD2xxOk || nCount > 0x7FFFFFFFu)
        return false;
    const uint32_t dwWantedId =
        (uint32_t{m_serialChannel.wVendorId} << 16) | m_serialChannel.wProductId;
    for (uint32_t nIndex = 0; nIndex < nCount; ++nIndex) {
        // An entry the library cannot give is passed over: another one may still be the
        // display's.
        FtdiListEntry entry;
        if (ReadFtdiListEntry(d2xx, nIndex, entry) && entry.dwId == dwWantedId &&
            entry.strSerialNumber == m_serialChannel.strSerialNumber)
            return true;
    }
    return false;
}

ProgressReport CTargetCameraBase::GetProgress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ProgressReport{m_fProgress, m_pszProgressCaption};
}
