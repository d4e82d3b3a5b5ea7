#pragma once

// The update dialog: takes the user through one update of the attached display and ends the
// program. Written against IDialogView, so every front-end shows the same controls, texts and
// boxes in the same order.

#include "app/dialog_view.h"
#include "device/target_camera.h"
#include "platform/ui_host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// How the dialog's one run ended, for front-ends whose exit status must tell it. The program's
// own quit code stays 0 whatever happened.
enum class EDialogOutcome {
    kStarting,  // not initialised yet
    kReady,     // devices listed, Update enabled, nothing done yet
    kUpToDate,  // Update disabled: the display runs the carried firmware or a newer one
    kCancelled, // the user answered Cancel in the confirmation
    kRefused,   // StartUpdate refused (the device object told the user why)
    kUpdating,  // StartUpdate accepted, no result yet
    kSucceeded, // "Update succeeded."
    kFailed,    // "Update failed.\nTry updating again."
    kAborted,   // the display went away during the update
    kNoMonitor, // FindMonitor found no display
    kNoDevices, // CTargetCamera::Create found none
};

class CvqddisplayfwupdaterDlg final : public INotifyWindow, public IDialogEvents {
public:
    // Yields the next device object, or null when no (further) display can be opened.
    using DeviceFactory = std::function<std::unique_ptr<CTargetCameraBase>()>;
    // 1 when a display of the supported model is attached as an active monitor, else 0.
    using MonitorFinder = std::function<uint32_t()>;
    // Asked on a device change during an update: whether the system still lists the display
    // that the device object stands for. It must leave the running link alone.
    using DisplayPresence = std::function<bool(const CTargetCameraBase&)>;
    using NoDevicesExplanation = std::function<std::wstring()>;

    CvqddisplayfwupdaterDlg(IDialogView& view, DeviceFactory createDevice,
                            MonitorFinder findMonitor);
    ~CvqddisplayfwupdaterDlg();
    CvqddisplayfwupdaterDlg(const CvqddisplayfwupdaterDlg&) = delete;
    CvqddisplayfwupdaterDlg& operator=(const CvqddisplayfwupdaterDlg&) = delete;

    // Creation, the modal loop and destruction, in that order; returns the dialog's result.
    int DoModal();

    int OnCreate();
    bool OnInitDialog();
    void OnDestroy();

    // IDialogEvents
    void OnBnClickedUpdate() override;
    void OnCbnSelchangeDevice() override;
    void OnCbnSelchangePackage() override;
    void OnClose() override;
    void OnOK() override;
    void OnCancel() override;
    void OnSysCommand(uint32_t nID) override;
    bool OnDeviceChange() override;
    void OnTimer(uint32_t nIDEvent) override;

    // WM_UPDATE_PROGRESS and WM_UPDATE_RESULT from the worker, on the UI thread.
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;
    intptr_t OnUpdateProgress(uintptr_t wParam, intptr_t lParam);
    intptr_t OnUpdateResult(uintptr_t wParam, intptr_t lParam);

    void RefreshDeviceList();
    void RefreshPackageList();
    void ShowVersion();
    CTargetCameraBase* GetSelectedDevice() const;
    void DeleteDevices();

    // Shown instead of the no-devices box when the list stays empty: the reason the platform
    // knows of (a missing library, app/missing_libraries.h). Empty: the dialog's own box.
    void SetNoDevicesReason(std::wstring strReason) { m_strNoDevicesReason = std::move(strReason); }
    // Asked, when the list stays empty and no reason was set, why the platform found nothing
    // (the display listed but not accessible to the user); a text it returns is shown instead
    // of the no-devices box, an empty one leaves that box. Asked at each empty list, since the
    // answer changes as the user plugs the display in again.
    void SetNoDevicesExplanation(NoDevicesExplanation explain)
    {
        m_explainNoDevices = std::move(explain);
    }
    // How a device change during an update is told from the display's own going. Without one
    // every change that reaches the dialog during an update is taken for the display's (a
    // front-end whose notifications already speak only of the display's devices).
    void SetDisplayPresence(DisplayPresence isPresent)
    {
        m_isDisplayPresent = std::move(isPresent);
    }

    // --force: Update stays enabled whatever the display's version, and no up-to-date box comes
    // (the update job's own version rules still decide what it writes).
    void SetForce(bool bForce) { m_bForce = bForce; }

    int PackageSel() const { return m_nPackageSel; }
    bool IsUpdating() const { return m_bUpdating; }
    bool IsFinished() const { return m_bFinished != 0; }
    EDialogOutcome Outcome() const { return m_outcome; }

private:
    // Ending the dialog while the worker runs would wait for a worker that waits for us.
    bool MayEnd() const { return !m_bUpdating; }
    // One rebuild of the device list; RefreshDeviceList runs it and those asked for meanwhile.
    void BuildDeviceList();
    void PostQuit();
    // A device change met during an update: aborts it when the display has gone.
    void OnDeviceChangeWhileUpdating();

    IDialogView& m_view;
    DeviceFactory m_createDevice;
    MonitorFinder m_findMonitor;

    int m_nPackageSel = 0;
    bool m_bUpdating = false;
    std::vector<std::unique_ptr<CTargetCameraBase>> m_devices;
    uint32_t m_bFinished = 0;
    bool m_bRefreshing = false;     // a rebuild of the device list is under way
    bool m_bRefreshPending = false; // a device change came during it
    bool m_bQuitPosted = false;     // the dialog has posted its quit
    bool m_bChangeSettling = false; // device changes came; the rebuild waits for the last one
    DisplayPresence m_isDisplayPresent;
    std::wstring m_strNoDevicesReason;
    NoDevicesExplanation m_explainNoDevices;
    bool m_bForce = false;
    EDialogOutcome m_outcome = EDialogOutcome::kStarting;
};

// One plug or unplug reaches the dialog as a burst of device changes, for every USB device
// and not only the display: the list is rebuilt once, this long after the last of them.
inline constexpr uint32_t kDeviceChangeSettleTimer = 1;
inline constexpr uint32_t kDeviceChangeSettleMs = 250;

// The texts of the dialog's own boxes and lines.
inline constexpr const wchar_t* kTextMonitorNotFound =
    L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ Display "
    L"is powered on.";
inline constexpr const wchar_t* kTextNoDevices =
    L"There are no devices.\nPlease connect VQ Display device via USB.";
inline constexpr const wchar_t* kTextUpToDate = L"The device firmware is up to date.";
inline constexpr const wchar_t* kTextConfirmUpdate =
    L"Press the OK button to start software update.\r\nPlease DO NOT shutdown or disconnect VQ "
    L"Display during update, this may cause any failure.";
inline constexpr const wchar_t* kTextUpdateSucceeded = L"Update succeeded.";
inline constexpr const wchar_t* kTextUpdateFailed = L"Update failed.\nTry updating again.";
// The box of a device lost during the update spells the name as the system always has.
inline constexpr const wchar_t* kTextDeviceLost =
    L"VQ Display is not found. Please connect both HDMI & USB cables. And make sure VQ Dispaly "
    L"is powered on.";
inline constexpr const wchar_t* kTextVersionNotAvailable = L"N.A.";
