#include "app/quiet_update.h"

#include "device/device_context.h"
#include "device/target_camera.h"
#include "images/data_info.h"

#include <optional>

namespace {

constexpr const wchar_t* kMultipleDevices =
    L"There are multiple VQD devices. Please connect only one.";

std::wstring BoxLines(const CQuietUiHost& host)
{
    std::wstring text;
    for (const CQuietUiHost::Box& box : host.Boxes())
        text += box.text + L"\n";
    return text;
}

// An error the discovery could only tell with OK (no device, several displays); its question
// about an unreadable version has Yes and No.
bool HadErrorBox(const CQuietUiHost& host)
{
    for (const CQuietUiHost::Box& box : host.Boxes()) {
        if ((box.uStyle & kMbIconMask) == kMbIconError && (box.uStyle & kMbButtonMask) == kMbOk)
            return true;
    }
    return false;
}

} // namespace

int CQuietUiHost::ShowMessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    m_boxes.push_back(Box{pszText ? pszText : L"", uStyle});
    switch (uStyle & kMbButtonMask) {
    case kMbYesNo:
        // The one question: whether to update a display whose version could not be read.
        return m_bForce ? kIdYes : kIdNo;
    default:
        return kIdOk;
    }
}

void CQuietUiHost::PostQuit(int)
{
    m_queue.PostQuit();
}

intptr_t CQuietUiHost::SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Send(hWnd, uMsg, wParam, lParam);
}

bool CQuietUiHost::PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Post(hWnd, uMsg, wParam, lParam);
}

bool CQuietUiHost::RunUntil(const std::function<bool()>& done, const std::function<bool()>& poll,
                            std::chrono::milliseconds nIdle, std::chrono::milliseconds nPollEvery)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastWord = Clock::now();
    for (;;) {
        CUiMessageQueue::CEvent ev;
        while (m_queue.Take(ev, false) == CUiMessageQueue::ETake::kEvent) {
            m_queue.Dispatch(ev);
            lastWord = Clock::now();
            if (done())
                return true;
        }
        if (done())
            return true;
        if (poll && !poll())
            return false;
        if (Clock::now() - lastWord >= nIdle)
            return false;
        m_queue.Wait(false, nPollEvery);
    }
}

CQuietUpdateResult RunQuietUpdate(CDeviceContext* pDevice, CQuietUiHost& host,
                                  const std::function<uint32_t()>& findMonitor,
                                  const CQuietUpdateOptions& options)
{
    CQuietUpdateResult result;
    if (!findMonitor || findMonitor() == 0) {
        result.outcome = EDialogOutcome::kNoMonitor;
        result.text = L"VQ Display is not found as a monitor.\n";
        return result;
    }
    std::unique_ptr<CTargetCamera> pDev = pDevice ? CTargetCamera::Create(*pDevice) : nullptr;
    result.text = BoxLines(host);
    // The discovery's own boxes (no device, several displays) leave an object without its serial
    // line behind; the dialog would list it, but it is no display to update.
    if (pDev && host.IsQuitPosted()) {
        // A display of unknown version, and no force to update it.
        result.outcome = EDialogOutcome::kCancelled;
        return result;
    }
    if (!pDev || HadErrorBox(host) || pDev->Packages().empty()) {
        result.outcome = EDialogOutcome::kNoDevices;
        for (const CQuietUiHost::Box& box : host.Boxes())
            result.bSeveralDisplays = result.bSeveralDisplays || box.text == kMultipleDevices;
        result.bMissingLibrary = !pDev && !options.strNoDevicesReason.empty();
        if (result.bMissingLibrary)
            result.text += options.strNoDevicesReason + L"\n";
        return result;
    }

    const FirmwarePackage& package = pDev->Packages().front();
    const bool bNewer =
        package.pDispFwInfo == nullptr || package.pDispFwInfo->m_nVersion > pDev->DispFwVersion();
    if (!bNewer && !options.bForce) {
        result.outcome = EDialogOutcome::kUpToDate;
        result.text += L"The device firmware is up to date.\n";
        return result;
    }

    CUpdateResultWindow window;
    if (!pDev->StartUpdate(0, &window)) {
        result.outcome = EDialogOutcome::kRefused;
        result.text = BoxLines(host);
        return result;
    }
    // No window hears of device changes: the display's presence is asked instead, as the dialog
    // asks it at each change, while the bar stands below 100 percent.
    bool bLost = false;
    auto present = [&] {
        if (pDev->GetProgress().fProgress >= 100.0f || pDev->IsDisplayListed())
            return true;
        bLost = true;
        return false;
    };
    const bool bDone = host.RunUntil([&] { return window.result.has_value(); }, present,
                                     options.nIdleLimit, options.nPresenceEvery);
    if (!bDone) {
        pDev->AbortUpdate();
        host.Shutdown();
        result.outcome = bLost ? EDialogOutcome::kAborted : EDialogOutcome::kFailed;
        result.text = BoxLines(host) + (bLost ? L"The display went away during the update.\n"
                                              : L"The update gave no word for too long.\n");
        // The abandoned run is not waited for: the device object gives it up.
        return result;
    }
    host.Shutdown();
    // A stage that failed because the display went away is the display's loss, not a failure
    // to try again at once.
    if (*window.result) {
        result.outcome = EDialogOutcome::kSucceeded;
        result.text = BoxLines(host) + L"Update succeeded.\n";
    } else if (!pDev->IsDisplayListed()) {
        result.outcome = EDialogOutcome::kAborted;
        result.text = BoxLines(host) + L"The display went away during the update.\n";
    } else {
        result.outcome = EDialogOutcome::kFailed;
        result.text = BoxLines(host) + L"Update failed.\n";
    }
    return result;
}
