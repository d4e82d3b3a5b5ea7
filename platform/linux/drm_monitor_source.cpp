#include "platform/linux/drm_monitor_source.h"

#include "platform/linux/edid_product_name.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads at most nMax bytes of a file; empty when it cannot be opened.
std::vector<uint8_t> ReadFileHead(const std::filesystem::path& path, size_t nMax)
{
    std::vector<uint8_t> bytes;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return bytes;
    bytes.resize(nMax);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(nMax));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

// A one-word sysfs attribute such as "connected\n", without its line end.
std::string ReadAttribute(const std::filesystem::path& path)
{
    constexpr size_t kMaxAttribute = 64;
    const std::vector<uint8_t> bytes = ReadFileHead(path, kMaxAttribute);
    std::string value(bytes.begin(), bytes.end());
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    return value;
}

} // namespace

CDrmMonitorSource::CDrmMonitorSource(std::filesystem::path root) : m_root(std::move(root)) {}

bool CDrmMonitorSource::EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(m_root, ec);
    if (ec)
        return false;
    std::vector<std::filesystem::path> entries;
    for (const std::filesystem::directory_iterator end; it != end;) {
        entries.push_back(it->path());
        it.increment(ec);
        if (ec)
            return false;
    }
    // The directory's own order is arbitrary; the connectors' names give a stable one.
    std::sort(entries.begin(), entries.end());

    for (const std::filesystem::path& connector : entries) {
        // Only connectors have a status; cards, render nodes and "version" do not.
        if (ReadAttribute(connector / "status") != "connected")
            continue;
        if (ReadAttribute(connector / "enabled") != "enabled")
            continue;
        const std::vector<uint8_t> edid = ReadFileHead(connector / "edid", kEdidBlockSize);
        const std::optional<std::string> name = ReadEdidProductName(edid);
        if (!name)
            continue;

        MonitorRecord monitor;
        monitor.m_bActive = true;
        std::vector<uint32_t> elements;
        for (char ch : *name)
            elements.push_back(static_cast<uint8_t>(ch));
        monitor.m_friendlyName = std::move(elements);
        if (!visit(monitor))
            break;
    }
    return true;
}
