#pragma once

// The device object: stands for the one attached VQ Display while the program runs. It holds
// the display's interfaces open, knows the versions it runs and the package the program can
// install, runs the update on its worker thread and reports progress to the dialog.

#include "core/progress.h"
#include "device/device_context.h"
#include "device/worker.h"
#include "dispfw/d2xx_channel.h"
#include "dispfw/disp_fw_image_ctrl.h"
#include "dispfw/ftdi_enumeration.h"
#include "images/firmware_package.h"
#include "platform/camera_library.h"
#include "platform/d2xx.h"
#include "platform/ui_host.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kDispFwVersionUnknown = 0x10000;

inline constexpr uint32_t WM_UPDATE_PROGRESS = 0x8001; // sent: the worker waits until handled
inline constexpr uint32_t WM_UPDATE_RESULT = 0x8002;   // posted once; lParam 1 success, 0 failure

// A window that takes nothing but the worker's result: for a run with no dialog to show it.
class CUpdateResultWindow final : public INotifyWindow {
public:
    std::optional<bool> result;
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t, intptr_t lParam) override
    {
        if (uMsg == WM_UPDATE_RESULT)
            result = lParam != 0;
        return 0;
    }
};

// What a check of the display's flash against a package found.
struct DispFwCheckReport {
    // 0 when every block of the package's display image was compared; otherwise why not
    // (the display writer's result codes), and blocks holds those compared before.
    uint32_t nResult = 0;
    std::vector<DispFlashBlockCheck> blocks;

    bool Completed() const { return nResult == 0 && !blocks.empty(); }
    // Every block's checksum equals the image's.
    bool HoldsPackage() const;
};

struct ProgressReport {
    float fProgress;
    const wchar_t* pszCaption;
};

class CTargetCameraBase : public CWorker, public IProgressBarCtrl {
public:
    ~CTargetCameraBase() override;

    // Dialog thread. FALSE: nothing started, the user has been told why and a quit was posted.
    bool StartUpdate(uint64_t nPackageIndex, HNotifyWnd hNotifyWnd);
    // Dialog thread. Ends the update cooperatively without waiting for it; no result follows.
    bool AbortUpdate();

    void SetProgress(float fPercent, const wchar_t* pszCaption) override; // worker thread
    ProgressReport GetProgress() const;                                   // dialog thread

    // Dialog thread, also while the update runs. Whether the FTDI library still lists the
    // display's serial channel as the discovery found it. It reads the library's device list
    // only, never the channel the update is using. False when the discovery found no serial
    // channel to look for.
    bool IsDisplayListed() const;

    const wchar_t* Name() const { return m_szName; }
    const std::vector<FirmwarePackage>& Packages() const { return m_packages; }
    uint32_t DispFwVersion() const { return m_nDispFwVersion; }
    uint16_t FX3FwVersion() const { return m_wFX3FwVersion; }

    bool UpdateFirmware(uint64_t nPackageIndex, IProgressBarCtrl* pProgress); // worker thread
    // Dialog thread, while no update runs: compares the display's flash with the package's
    // display image through the flash engine's checksums, writing nothing.
    DispFwCheckReport CheckFirmware(uint64_t nPackageIndex);

protected:
    CTargetCameraBase(CDeviceContext& platform, CD2xxChannel ftdi, CameraHandle hCamera);
    uint32_t Run() override;
    virtual void AddPackages() = 0;

    CDeviceContext& m_platform;

    mutable std::mutex m_mutex; // guards the progress pair only
    float m_fProgress = 0.0f;
    const wchar_t* m_pszProgressCaption = nullptr;
    uint64_t m_nPackageIndex = 0;
    HNotifyWnd m_hNotifyWnd = nullptr;
    CD2xxChannel m_ftdi; // the display's first channel, unless the display writer closed it
    CameraHandle m_hCamera = nullptr;
    wchar_t m_szName[1024] = {};
    std::vector<FirmwarePackage> m_packages;
    uint32_t m_nDispFwVersion = 0;
    std::string m_strDispFwVersionText; // as the display sent it; empty when none came
    uint16_t m_wCameraInfo3 = 0;
    uint16_t m_wFX3FwVersion = 0;
    uint16_t m_wCameraInfo1 = 0;
    uint16_t m_wCameraInfo2 = 0;
    // The display's serial channel as the discovery listed it: what says the display is still
    // there. Empty serial number: none was found.
    FtdiDeviceRecord m_serialChannel;
};

class CTargetCamera final : public CTargetCameraBase {
public:
    // Finds and opens the next attached display; null when none (more) can be opened. May show
    // message boxes through the platform's UI host.
    static std::unique_ptr<CTargetCamera> Create(CDeviceContext& platform);

private:
    using CTargetCameraBase::CTargetCameraBase;
    void AddPackages() override;
};
