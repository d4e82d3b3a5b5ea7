#pragma once

#include "platform/monitor_source.h"

#include <filesystem>

// Where the kernel lists the DRM connectors.
inline constexpr const char* kDrmSysfsRoot = "/sys/class/drm";

// The monitors attached to the machine, from the DRM connectors under a sysfs root: every
// connector that is connected and enabled and whose EDID carries a product name, in the order
// of the connectors' names, named by that product name. Connectors without a readable EDID or
// without a name are passed over.
class CDrmMonitorSource final : public IMonitorSource {
public:
    explicit CDrmMonitorSource(std::filesystem::path root = kDrmSysfsRoot);

    // False when the root cannot be listed.
    bool EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit) override;

private:
    std::filesystem::path m_root;
};
