/*
 * Tests CDrmMonitorSource against fake trees shaped like /sys/class/drm, and ReadEdidProductName
 * directly. CFakeDrmTree builds the tree in a mkdtemp folder with the entries that sit beside
 * connectors. Connector writes each connector's status, enabled and optional edid files. The
 * parameterized cases plant one connector and expect either no record or one active record with
 * the expected friendly name, which fixes when a connector counts and how the EDID name is read.
 * Further tests cover listing order, early stopping, a missing root and matching through
 * FindMonitor.
 */
#include "platform/linux/drm_monitor_source.h"

#include "app/monitor_detection.h"
#include "platform/linux/edid_product_name.h"
#include "tests/support/edid_samples.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Truncated(size_t nLength)
{
    // Keeps the first nLength bytes of the sample EDID; nLength must not exceed the sample's size.
    return std::vector<uint8_t>(kVqDisplayEdid.begin(),
                                kVqDisplayEdid.begin() + static_cast<long>(nLength));
}

std::vector<uint32_t> Elements(const std::string& text)
{
    // Each char becomes one uint32_t element, the form of MonitorRecord's friendly name, so names
    // compare as element vectors.
    return std::vector<uint32_t>(text.begin(), text.end());
}

// A sysfs tree of DRM connectors in a directory of its own, removed afterwards.
class CFakeDrmTree {
public:
    CFakeDrmTree()
    {
        std::string pattern = (fs::temp_directory_path() / "vqd-drm-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why a mutable std::string's
        // data() is passed.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        // What sits beside the connectors in /sys/class/drm.
        fs::create_directories(m_root / "card0" / "device");
        fs::create_directories(m_root / "renderD128");
        Write(m_root / "version", "drm 1.1.0 20060810\n");
    }
    ~CFakeDrmTree()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    const fs::path& Root() const { return m_root; }

    // A nullopt edid writes no edid file, while an empty vector writes an empty one; NoEdidFile
    // and EmptyEdid differ just so. Writing an existing connector again overwrites its files.
    void Connector(const std::string& name, const std::string& status, const std::string& enabled,
                   const std::optional<std::vector<uint8_t>>& edid)
    {
        const fs::path dir = m_root / name;
        fs::create_directories(dir);
        Write(dir / "status", status + "\n");
        Write(dir / "enabled", enabled + "\n");
        Write(dir / "dpms", "On\n");
        if (edid)
            Write(dir / "edid", std::string(edid->begin(), edid->end()));
    }

    static void Write(const fs::path& path, const std::string& content)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << content;
    }

private:
    fs::path m_root;
};

std::vector<MonitorRecord> ListAll(IMonitorSource& source, bool* pbListed = nullptr)
{
    std::vector<MonitorRecord> monitors;
    // The callback returns true to go on, so every record is collected. pbListed, when given,
    // receives EnumerateMonitors' own result, which is false when the root cannot be listed.
    const bool bListed = source.EnumerateMonitors([&monitors](const MonitorRecord& monitor) {
        monitors.push_back(monitor);
        return true;
    });
    if (pbListed)
        *pbListed = bListed;
    return monitors;
}

struct ConnectorCase {
    const char* pszName;
    std::string status;
    std::string enabled;
    std::optional<std::vector<uint8_t>> edid;
    std::optional<std::string> expectedName; // nullopt: the connector is passed over
};

// gtest prints a parameter through this overload, so failure messages show the case name rather
// than the EDID bytes.
void PrintTo(const ConnectorCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class DrmMonitorSourceConnector : public testing::TestWithParam<ConnectorCase> {};

TEST_P(DrmMonitorSourceConnector, ReportsConnectedEnabledConnectorsByTheirEdidName)
{
    const ConnectorCase& c = GetParam();
    CFakeDrmTree tree;
    tree.Connector("card0-HDMI-A-1", c.status, c.enabled, c.edid);
    CDrmMonitorSource source(tree.Root());

    bool bListed = false;
    const std::vector<MonitorRecord> monitors = ListAll(source, &bListed);
    EXPECT_TRUE(bListed);
    // With nullopt expected, the connector must yield no record at all, yet listing itself still
    // succeeds.
    if (!c.expectedName) {
        EXPECT_TRUE(monitors.empty());
        return;
    }
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].m_bActive);
    ASSERT_TRUE(monitors[0].m_friendlyName);
    EXPECT_EQ(*monitors[0].m_friendlyName, Elements(*c.expectedName));
}

// A connector counts only when status is connected and enabled is enabled. Its EDID must be a
// whole block with a good header and checksum; ShortEdid is one byte short of the sample. Only a
// 0xFC descriptor gives the name, 0xFE and 0xFF texts do not, and a slot starting 0x01 is not a
// descriptor. The first 0xFC slot wins. The name ends at its newline or after 13 characters, and
// extension blocks after the base block do not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrmMonitorSourceConnector,
    testing::Values(
        ConnectorCase{"Golden", "connected", "enabled", kVqDisplayEdid, "VQ Display"},
        ConnectorCase{"Disconnected", "disconnected", "disabled", kVqDisplayEdid, std::nullopt},
        ConnectorCase{"StatusUnknown", "unknown", "enabled", kVqDisplayEdid, std::nullopt},
        ConnectorCase{"ConnectedButDisabled", "connected", "disabled", kVqDisplayEdid,
                      std::nullopt},
        ConnectorCase{"NoEdidFile", "connected", "enabled", std::nullopt, std::nullopt},
        ConnectorCase{"EmptyEdid", "connected", "enabled", std::vector<uint8_t>{}, std::nullopt},
        ConnectorCase{"ShortEdid", "connected", "enabled", Truncated(127), std::nullopt},
        ConnectorCase{"BadHeader", "connected", "enabled", CEdidSample{}.Byte(7, 0x01).bytes,
                      std::nullopt},
        ConnectorCase{"BadChecksum", "connected", "enabled", CEdidSample{}.WrongChecksum().bytes,
                      std::nullopt},
        ConnectorCase{"NoNameDescriptor", "connected", "enabled",
                      CEdidSample{}.Text(kEdidNameSlot, 0xFE, "VQ Display\n").bytes, std::nullopt},
        ConnectorCase{"EmptyName", "connected", "enabled",
                      CEdidSample{}.Text(kEdidNameSlot, 0xFC, "\n").bytes, std::nullopt},
        ConnectorCase{"TimingIsNotADescriptor", "connected", "enabled",
                      CEdidSample{}.Byte(kEdidNameSlot, 0x01).bytes, std::nullopt},
        ConnectorCase{"NameInLastSlot", "connected", "enabled",
                      CEdidSample{}
                          .Text(kEdidNameSlot, 0xFF, "A1B2C3D4\n")
                          .Text(kEdidSerialSlot, 0xFC, "TAVO KXPD\n")
                          .bytes,
                      "TAVO KXPD"},
        ConnectorCase{"FirstNameWins", "connected", "enabled",
                      CEdidSample{}.Text(kEdidSerialSlot, 0xFC, "Second\n").bytes, "VQ Display"},
        ConnectorCase{"ThirteenCharactersWithoutEndMark", "connected", "enabled",
                      CEdidSample{}.Text(kEdidNameSlot, 0xFC, "ABCDEFGHIJKLM").bytes,
                      "ABCDEFGHIJKLM"},
        // Only the end mark ends a name: blanks before it, or in a field without it, are part
        // of the name, which then is not one of the display's.
        ConnectorCase{"BlanksWithoutEndMarkBelongToTheName", "connected", "enabled",
                      CEdidSample{}.Text(kEdidNameSlot, 0xFC, "TAVO KXPD    ").bytes,
                      "TAVO KXPD    "},
        ConnectorCase{"BlankBeforeEndMarkBelongsToTheName", "connected", "enabled",
                      CEdidSample{}.Text(kEdidNameSlot, 0xFC, "VQ Display \n").bytes,
                      "VQ Display "},
        ConnectorCase{"BaseBlockOfALongerEdid", "connected", "enabled",
                      CEdidSample{}.WithExtension().bytes, "VQ Display"}),
    [](const testing::TestParamInfo<ConnectorCase>& info) {
        // The test name comes from pszName, so each name must be unique and made of ASCII letters
        // and digits only.
        return std::string(info.param.pszName);
    });

TEST(DrmMonitorSource, ListsConnectorsInNameOrderAndStopsWhenTold)
{
    CFakeDrmTree tree;
    // Connectors are planted out of order. The expected list follows byte order of the directory
    // names: card0-DP-1, card0-eDP-1, card1-HDMI-A-1. The disconnected card0-DP-2 is skipped.
    tree.Connector("card1-HDMI-A-1", "connected", "enabled",
                   CEdidSample{}.Text(kEdidNameSlot, 0xFC, "TAVO KXPD\n").bytes);
    tree.Connector("card0-eDP-1", "connected", "enabled",
                   CEdidSample{}.Text(kEdidNameSlot, 0xFC, "Panel\n").bytes);
    tree.Connector("card0-DP-2", "disconnected", "disabled", std::nullopt);
    tree.Connector("card0-DP-1", "connected", "enabled", kVqDisplayEdid);
    CDrmMonitorSource source(tree.Root());

    std::vector<std::vector<uint32_t>> names;
    for (const MonitorRecord& monitor : ListAll(source))
        names.push_back(*monitor.m_friendlyName);
    EXPECT_EQ(names, (std::vector<std::vector<uint32_t>>{Elements("VQ Display"), Elements("Panel"),
                                                         Elements("TAVO KXPD")}));

    size_t nVisited = 0;
    // Returning false after the first record stops the walk, and EnumerateMonitors still returns
    // true, since stopping early is not a failure.
    EXPECT_TRUE(source.EnumerateMonitors([&nVisited](const MonitorRecord&) {
        ++nVisited;
        return false;
    }));
    EXPECT_EQ(nVisited, 1u);
}

TEST(DrmMonitorSource, MissingRootCannotBeListed)
{
    CFakeDrmTree tree;
    // With a root that does not exist, EnumerateMonitors returns false, and FindMonitor gives 0 as
    // it does when nothing matches.
    CDrmMonitorSource source(tree.Root() / "absent");
    bool bListed = true;
    EXPECT_TRUE(ListAll(source, &bListed).empty());
    EXPECT_FALSE(bListed);
    EXPECT_EQ(FindMonitor(source), 0u);
}

TEST(DrmMonitorSource, FindsTheDisplayThroughTheMatcher)
{
    CFakeDrmTree tree;
    tree.Connector("card0-DP-1", "connected", "enabled",
                   CEdidSample{}.Text(kEdidNameSlot, 0xFC, "Generic\n").bytes);
    CDrmMonitorSource source(tree.Root());
    // A connected display with another name gives 0; only the exact name "VQ Display" gives 1
    // below.
    EXPECT_EQ(FindMonitor(source), 0u);

    // Names compare case-sensitively, as on Windows.
    tree.Connector("card0-DP-2", "connected", "enabled",
                   CEdidSample{}.Text(kEdidNameSlot, 0xFC, "vq display\n").bytes);
    EXPECT_EQ(FindMonitor(source), 0u);
    // And whole: a trailing blank makes another name.
    tree.Connector("card0-DP-3", "connected", "enabled",
                   CEdidSample{}.Text(kEdidNameSlot, 0xFC, "VQ Display \n").bytes);
    EXPECT_EQ(FindMonitor(source), 0u);

    tree.Connector("card0-HDMI-A-1", "connected", "enabled", kVqDisplayEdid);
    // The result is 1 even with three near-miss names planted beside the display.
    EXPECT_EQ(FindMonitor(source), 1u);
}

TEST(EdidProductName, ReadsNothingBeyondAShortBlock)
{
    // Each length gets a buffer of exactly that size, so a read past it trips the sanitizer.
    for (size_t nLength = 0; nLength < kEdidBlockSize; ++nLength) {
        // For length 0 one byte is allocated, but the span covers none of it.
        const std::unique_ptr<uint8_t[]> buffer(new uint8_t[nLength == 0 ? 1 : nLength]);
        std::copy(kVqDisplayEdid.begin(), kVqDisplayEdid.begin() + static_cast<long>(nLength),
                  buffer.get());
        EXPECT_EQ(ReadEdidProductName(std::span<const uint8_t>(buffer.get(), nLength)),
                  std::nullopt)
            << nLength;
    }
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[kEdidBlockSize]);
    std::copy(kVqDisplayEdid.begin(), kVqDisplayEdid.end(), exact.get());
    // At exactly one block, with no byte after it, the name is read, so the reader needs nothing
    // past the base block.
    EXPECT_EQ(ReadEdidProductName(std::span<const uint8_t>(exact.get(), kEdidBlockSize)),
              std::optional<std::string>("VQ Display"));
}

} // namespace
