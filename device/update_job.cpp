// The update job of the device object: refuses a slow USB link, then writes the FX3 image and
// the display image on the worker thread under the version rules, and reports one result.
#include "device/target_camera.h"

#include "core/win_error.h"
#include "dispfw/disp_fw_image_ctrl.h"

#include "images/data_info.h"
#include "images/fx3_image_flash_ctrl.h"
#include "images/resource_data.h"

#include <chrono>
#include <optional>

namespace {

constexpr uint32_t kTerminatedRunExitCode = 1;

constexpr const wchar_t* kUsb3Required =
    L"VQ Display is not recognized correctly. Please make sure VQ Display and PC's USB 3.0 port "
    L"are connected with USB3.0 cable. Also, please try following steps.\n\n"
    L"  1. Unplug USB cable from PC's USB 3.0 port.\n"
    L"  2. Turn VQ Display's power off.\n"
    L"  3. Plug USB cable into PC's USB 3.0 port.\n"
    L"  4. Wait for 30 seconds.\n"
    L"  5. Turn VQ Display's power on.\n"
    L"  6. Launch this application again.\n";

// Loads one image and hands it to its writer: the writer's result, or nothing when the image
// could not be loaded and the writer was not called (pnLoadError then holds why).
std::optional<uint32_t> WriteImage(IResourceDataIO& writer, IResourceSource& resources,
                                   uint32_t nResourceId, uint32_t* pnLoadError = nullptr)
{
    CResourceData data(&writer, 0, resources, static_cast<uint16_t>(nResourceId),
                       kFirmwareResourceType);
    if (data.GetError() != 0) {
        if (pnLoadError)
            *pnLoadError = data.GetError();
        return std::nullopt;
    }
    return data.Execute();
}

// Runs one stage of the update and writes its result and duration into the run's journal.
std::optional<uint32_t> RunStage(CDeviceContext& platform, const char* pszName,
                                 IResourceDataIO& writer, uint32_t nResourceId)
{
    const std::chrono::microseconds start = platform.clock.Now();
    uint32_t nLoadError = 0;
    const std::optional<uint32_t> nResult =
        WriteImage(writer, platform.resources, nResourceId, &nLoadError);
    RunStageRecord stage;
    stage.strName = pszName;
    stage.nResult = nResult ? *nResult : nLoadError;
    stage.bOk = nResult == 0u;
    stage.nDurationUs = (platform.clock.Now() - start).count();
    platform.journal.AddStage(stage);
    return nResult;
}

} // namespace

bool CTargetCameraBase::StartUpdate(uint64_t nPackageIndex, HNotifyWnd hNotifyWnd)
{
    const UsbDeviceHandle hUsb = m_platform.camera.GetUsbDeviceHandle(m_hCamera);
    const uint32_t nSpeedClass =
        IsValidUsbDeviceHandle(hUsb) ? GetUsbSpeedClass(m_platform.usb, hUsb) : kUsbSpeedClassSuper;
    if (IsValidUsbDeviceHandle(hUsb))
        m_platform.journal.SetUsbSpeedClass(static_cast<int>(nSpeedClass));
    if (IsValidUsbDeviceHandle(hUsb) && nSpeedClass < kUsbSpeedClassSuper) {
        // A device change inside the box rebuilds the dialog's list, which deletes this
        // object: after the box only what outlives it is used.
        IUiHost& ui = m_platform.ui;
        ui.ShowMessageBox(kUsb3Required, kMbIconError);
        ui.PostQuit(0);
        return false;
    }

    m_nPackageIndex = nPackageIndex;
    m_hNotifyWnd = hNotifyWnd;
    if (!Start()) {
        // Without a thread no result would ever come and the dialog would wait for good.
        m_platform.ui.PostToUi(hNotifyWnd, WM_UPDATE_RESULT,
                               reinterpret_cast<uintptr_t>(static_cast<CTargetCameraBase*>(this)),
                               0);
    }
    return true;
}

uint32_t CTargetCameraBase::Run()
{
    const bool bResult = UpdateFirmware(m_nPackageIndex, this);
    // A terminated run delivers no result; the dialog has told the user already.
    if (CWorker::StopRequested())
        return kTerminatedRunExitCode;
    m_platform.ui.PostToUi(m_hNotifyWnd, WM_UPDATE_RESULT,
                           reinterpret_cast<uintptr_t>(static_cast<CTargetCameraBase*>(this)),
                           bResult ? 1 : 0);
    return 0;
}

bool CTargetCameraBase::UpdateFirmware(uint64_t nPackageIndex, IProgressBarCtrl* pProgress)
{
    const UsbDeviceHandle hUsb = m_platform.camera.GetUsbDeviceHandle(m_hCamera);
    if (!IsValidUsbDeviceHandle(hUsb) && m_nDispFwVersion != kDispFwVersionUnknown)
        return false;

    if (nPackageIndex >= m_packages.size() || !m_packages[nPackageIndex].pDispFwInfo)
        return false;
    const CDispFwInfo& disp = *m_packages[nPackageIndex].pDispFwInfo;
    const bool bWriteDisplay = m_nDispFwVersion <= disp.m_nVersion;
    // The display image is taken through the display writer's own decryption and checksum
    // before the FX3 flash is touched: an image that would fail there must not leave the FX3
    // on the new firmware and the display on the old. The failure's status log record is
    // written here, and the update fails as the display writer would have failed it.
    if (bWriteDisplay) {
        CDispFwImageCheck check(disp.m_bEncrypted, m_platform.statusLogPath);
        if (RunStage(m_platform, "image", check, disp.m_nResourceId) != 0u)
            return false;
    }

    // A display whose version could not be read gets its own image only: the FX3 stage is
    // left out, so a display stuck after an interrupted update can be brought back.
    if (m_nDispFwVersion != kDispFwVersionUnknown) {
        if (!m_packages[nPackageIndex].pFX3Info)
            return false;
        const CFX3Info& fx3 = *m_packages[nPackageIndex].pFX3Info;
        if (static_cast<uint32_t>(m_wFX3FwVersion) <= fx3.m_nVersion) {
            CFX3ImageFlashCtrl writer(m_platform.usb, hUsb, pProgress);
            if (RunStage(m_platform, "fx3", writer, fx3.m_nResourceId) != 0u)
                return false;
        }
    }
    if (CWorker::StopRequested())
        return false;

    if (!bWriteDisplay)
        return true;

    CDispFwImageCtrl writer(m_platform.link, m_ftdi.Get(), pProgress, disp.m_dwFlashArg,
                            disp.m_bEncrypted, m_platform.statusLogPath, m_platform.pfnLastOsError);
    const std::optional<uint32_t> nResult =
        RunStage(m_platform, "display", writer, disp.m_nResourceId);
    // Only the writer knows whether it got as far as closing the channel; its result code
    // cannot tell (a failure may carry any OS error, 4319 among them).
    if (writer.ChannelClosed())
        m_ftdi.Forget();
    return nResult == 0u;
}

bool CTargetCameraBase::AbortUpdate()
{
    Terminate();
    return true;
}
