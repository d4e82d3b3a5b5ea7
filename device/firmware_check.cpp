// The check of the device object: the display's flash against the package's display image,
// through the flash engine's checksums, on the caller's thread.
#include "device/target_camera.h"

#include "core/win_error.h"
#include "images/data_info.h"
#include "images/resource_data.h"
#include "images/usb_speed_class.h"

#include <algorithm>
#include <chrono>

bool DispFwCheckReport::HoldsPackage() const
{
    return Completed() && std::all_of(blocks.begin(), blocks.end(),
                                      [](const DispFlashBlockCheck& b) { return b.bMatches; });
}

DispFwCheckReport CTargetCameraBase::CheckFirmware(uint64_t nPackageIndex)
{
    DispFwCheckReport report;
    if (nPackageIndex >= m_packages.size() || !m_packages[nPackageIndex].pDispFwInfo) {
        report.nResult = kErrorInvalidParameter;
        return report;
    }
    // The writer's closing of the channel is only known to it; a channel already given up
    // cannot carry a check.
    if (m_ftdi.Get() == nullptr) {
        report.nResult = kErrorNotReady;
        return report;
    }
    const CDispFwInfo& disp = *m_packages[nPackageIndex].pDispFwInfo;
    CDispFwImageCompare compare(m_platform.link, m_ftdi.Get(), disp.m_bEncrypted,
                                m_platform.statusLogPath, m_platform.pfnLastOsError);
    CResourceData data(&compare, 0, m_platform.resources, static_cast<uint16_t>(disp.m_nResourceId),
                       kFirmwareResourceType);
    const UsbDeviceHandle hUsb = m_platform.camera.GetUsbDeviceHandle(m_hCamera);
    if (IsValidUsbDeviceHandle(hUsb))
        m_platform.journal.SetUsbSpeedClass(
            static_cast<int>(GetUsbSpeedClass(m_platform.usb, hUsb)));
    const std::chrono::microseconds start = m_platform.clock.Now();
    report.nResult = data.GetError() != 0 ? data.GetError() : data.Execute();
    RunStageRecord stage;
    stage.strName = "check";
    stage.nResult = report.nResult;
    stage.bOk = report.nResult == 0;
    stage.nDurationUs = (m_platform.clock.Now() - start).count();
    m_platform.journal.AddStage(stage);
    if (compare.ChannelClosed())
        m_ftdi.Forget();
    report.blocks = compare.Blocks();
    return report;
}
