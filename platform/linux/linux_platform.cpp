#include "platform/linux/linux_platform.h"

#include "platform/clock.h"

CLinuxPlatform::CLinuxPlatform(const LinuxPlatformOptions& options)
    : m_d2xx(options.sysfsRoot),
      m_pTraced(options.pD2xxTrace ? std::make_unique<CTracingD2xx>(m_d2xx, *options.pD2xxTrace)
                                   : nullptr),
      m_camera(options.wFx3VendorId, options.wFx3ProductId), m_usbAccess(m_camera),
      m_serial(options.ttyPrefix, static_cast<uint32_t>(kTtyUsbComPortOffset)),
      m_monitors(options.drmRoot)
{}

CDevicePlatform CLinuxPlatform::Platform(IUiHost& ui, IResourceSource& resources)
{
    // No OS error number on Linux means what the image path's Windows numbers mean, so a
    // failure without a code of its own reports "invalid parameter".
    return CDevicePlatform{Bridge(), m_camera,  m_usbAccess,
                           m_serial, resources, CSystemClock::Instance(),
                           ui,       nullptr};
}
