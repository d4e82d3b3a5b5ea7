#include "platform/linux/linux_platform.h"

#include "platform/clock.h"

CLinuxPlatform::CLinuxPlatform(const LinuxPlatformOptions& options)
    : m_d2xx(options.sysfsRoot), m_camera(options.wFx3VendorId, options.wFx3ProductId),
      m_usbAccess(m_camera),
      m_serial(options.ttyPrefix, static_cast<uint32_t>(kTtyUsbComPortOffset)),
      m_monitors(options.drmRoot)
{}

CDevicePlatform CLinuxPlatform::Platform(IUiHost& ui, IResourceSource& resources)
{
    // No OS error number on Linux means what the image path's Windows numbers mean, so a
    // failure without a code of its own reports "invalid parameter".
    return CDevicePlatform{
        m_d2xx, m_camera, m_usbAccess, m_serial, resources, CSystemClock::Instance(), ui, nullptr};
}
