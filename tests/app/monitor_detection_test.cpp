/*
 * Tests FindMonitor and MonitorFriendlyName. FindMonitor walks a monitor list through
 * IMonitorSource and returns 1 only when an active monitor's friendly name is exactly one of the
 * two supported names, otherwise 0. MonitorFriendlyName turns raw 32-bit name elements into a
 * string. A fake source counts the entries it visited, which shows that the walk stops at the
 * first match. The simulated monitor list is also checked with its defaults, after edits, and when
 * the list cannot be read.
 */
#include "app/monitor_detection.h"

#include "sim/sim_monitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Name elements exactly as given: no 0 element is added.
std::vector<uint32_t> Elements(std::wstring_view name)
{
    // Each wchar_t is widened to uint32_t. This lets cases build names without a terminator, with
    // high bits set, or past the length cap.
    std::vector<uint32_t> elements;
    for (wchar_t ch : name)
        elements.push_back(static_cast<uint32_t>(ch));
    return elements;
}

std::vector<uint32_t> Terminated(std::wstring_view name)
{
    std::vector<uint32_t> elements = Elements(name);
    elements.push_back(0);
    return elements;
}

// A record is built from the active flag and the optional name elements; std::nullopt stands for a
// monitor that reported no name.
MonitorRecord Active(std::vector<uint32_t> name)
{
    return MonitorRecord{true, std::move(name)};
}
MonitorRecord Inactive(std::vector<uint32_t> name)
{
    return MonitorRecord{false, std::move(name)};
}
MonitorRecord Nameless()
{
    return MonitorRecord{true, std::nullopt};
}

// A monitor list that counts how far it was walked.
class CFakeMonitorSource final : public IMonitorSource {
public:
    std::vector<MonitorRecord> m_monitors;
    bool m_bListFails = false;
    size_t m_nVisited = 0;

    // When m_bListFails is set, the source returns false before visiting anything. Otherwise it
    // stops as soon as visit returns false, and m_nVisited then shows how far FindMonitor read.
    bool EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit) override
    {
        if (m_bListFails)
            return false;
        for (const MonitorRecord& monitor : m_monitors) {
            ++m_nVisited;
            if (!visit(monitor))
                break;
        }
        return true;
    }
};

struct FindCase {
    const char* pszName;
    std::vector<MonitorRecord> monitors;
    uint32_t nExpected;
    size_t nExpectedVisited;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.pszName;
}

class FindMonitorTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindMonitorTest, AcceptsOnlyAnActiveMonitorWithASupportedName)
{
    const FindCase& c = GetParam();
    CFakeMonitorSource source;
    source.m_monitors = c.monitors;
    EXPECT_EQ(FindMonitor(source), c.nExpected);
    EXPECT_EQ(source.m_nVisited, c.nExpectedVisited);
}

// ORs 0xABCD0000 into every element. The match that still succeeds shows that only the low 16 bits
// are taken as the character.
std::vector<uint32_t> WithHighBits(std::wstring_view name)
{
    std::vector<uint32_t> elements = Elements(name);
    for (uint32_t& n : elements)
        n |= 0xABCD0000u;
    return elements;
}

std::vector<uint32_t> NameThenJunk()
{
    // A 0 character ends the name even when the upper bits of its element are set.
    std::vector<uint32_t> elements = Elements(L"VQ Display");
    elements.push_back(0x00010000u);
    for (uint32_t n : Elements(L"junk"))
        elements.push_back(n);
    return elements;
}

// Visit counts follow from stopping at the first match. In FirstMatchEndsTheSearch the second of
// four entries matches, so 2 are visited. In InactiveThenActive both entries are read, because the
// inactive one is passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindMonitorTest,
    testing::Values(
        FindCase{"NoMonitors", {}, 0, 0},
        FindCase{"ActiveVqDisplay", {Active(Terminated(L"VQ Display"))}, 1, 1},
        FindCase{"ActiveTavoKxpd", {Active(Terminated(L"TAVO KXPD"))}, 1, 1},
        FindCase{"InactiveVqDisplayPassedOver", {Inactive(Terminated(L"VQ Display"))}, 0, 1},
        FindCase{"InactiveThenActive",
                 {Inactive(Terminated(L"VQ Display")), Active(Terminated(L"VQ Display"))},
                 1,
                 2},
        FindCase{"TrailingBlankDoesNotMatch", {Active(Terminated(L"VQ Display "))}, 0, 1},
        FindCase{"LowerCaseDoesNotMatch", {Active(Terminated(L"vq display"))}, 0, 1},
        FindCase{"PrefixDoesNotMatch", {Active(Terminated(L"VQ Displa"))}, 0, 1},
        FindCase{"OtherMonitorOnly", {Active(Terminated(L"DELL U2720Q"))}, 0, 1},
        FindCase{"NoNamePassedOver", {Nameless(), Active(Terminated(L"TAVO KXPD"))}, 1, 2},
        FindCase{"EmptyName", {Active({})}, 0, 1},
        FindCase{"NameWithoutTerminatorReadToItsEnd", {Active(Elements(L"VQ Display"))}, 1, 1},
        FindCase{"OnlyLow16BitsAreTheCharacter", {Active(WithHighBits(L"TAVO KXPD"))}, 1, 1},
        FindCase{"ZeroCharacterEndsTheName", {Active(NameThenJunk())}, 1, 1},
        FindCase{"FirstMatchEndsTheSearch",
                 {Active(Terminated(L"Generic PnP")), Active(Terminated(L"TAVO KXPD")),
                  Active(Terminated(L"VQ Display")), Active(Terminated(L"Other"))},
                 1,
                 2}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.pszName); });

TEST(FindMonitor, UnreadableListCountsAsNoDisplay)
{
    CFakeMonitorSource source;
    source.m_monitors = {Active(Terminated(L"VQ Display"))};
    source.m_bListFails = true;
    EXPECT_EQ(FindMonitor(source), 0u);
}

TEST(FindMonitor, NameIsCutAtSixtyTwoCharacters)
{
    const std::wstring longName(70, L'x');
    // A name of 70 characters is cut to 62, and a name of exactly 62 is kept whole.
    EXPECT_EQ(MonitorFriendlyName(Elements(longName)), std::wstring(62, L'x'));
    EXPECT_EQ(MonitorFriendlyName(Elements(std::wstring(62, L'y'))), std::wstring(62, L'y'));
    // A name of 62 characters followed by the supported name is not the supported name.
    CFakeMonitorSource source;
    // The cut at 62 keeps only the blanks, so the supported name after them is never compared.
    source.m_monitors = {Active(Elements(std::wstring(62, L' ') + L"VQ Display"))};
    EXPECT_EQ(FindMonitor(source), 0u);
}

TEST(FindMonitor, SimulatedMachineHasTheDisplayAttachedByDefault)
{
    // By default the simulated list holds an active supported display. Add with false adds an
    // inactive monitor, which is not found. Add without a flag adds one that is found.
    CSimMonitors monitors;
    EXPECT_EQ(FindMonitor(monitors), 1u);

    monitors.Clear();
    EXPECT_EQ(FindMonitor(monitors), 0u);

    monitors.Add(L"VQ Display", false);
    EXPECT_EQ(FindMonitor(monitors), 0u);
    monitors.Add(L"TAVO KXPD");
    EXPECT_EQ(FindMonitor(monitors), 1u);

    monitors.SetListFails(true);
    EXPECT_EQ(FindMonitor(monitors), 0u);
}

} // namespace
