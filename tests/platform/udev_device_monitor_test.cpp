#include "platform/linux/udev_device_monitor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CDeviceChangeCoalescer::Clock;

// Generous bound for anything the monitor's thread is expected to do "soon": reached only when
// the behaviour is broken.
constexpr auto kPatience = 30s;

// The PRODUCT properties of the display's bridge and FX3 (by default) as the kernel writes them.
constexpr const char* kBridge = "403/6010/700";
constexpr const char* kFx3 = "4b4/f1/0";

UdevEvent Event(const char* pszAction, const char* pszSubsystem, const char* pszDevType,
                const char* pszSysName, const char* pszProduct = "")
{
    return UdevEvent{pszAction, pszSubsystem, pszDevType, pszSysName, pszProduct};
}

const std::vector<UsbDeviceId> kWatched = DisplayUsbDeviceIds();

// ---------------------------------------------------------------------------------------------
// Which events make a change.

struct ClassifyCase {
    const char* pszWhat;
    UdevEvent ev;
    EDeviceEventRole role;
};

TEST(ClassifyDeviceEventTest, OnlyTheDisplaysUsbDevicesComingOrGoingStartAChange)
{
    const ClassifyCase cases[] = {
        {"bridge added", Event("add", "usb", "usb_device", "1-2", kBridge),
         EDeviceEventRole::kStartsChange},
        {"bridge removed", Event("remove", "usb", "usb_device", "1-2", kBridge),
         EDeviceEventRole::kStartsChange},
        {"bridge interface added", Event("add", "usb", "usb_interface", "1-2:1.1", kBridge),
         EDeviceEventRole::kStartsChange},
        {"bridge interface removed", Event("remove", "usb", "usb_interface", "1-2:1.0", kBridge),
         EDeviceEventRole::kStartsChange},
        {"FX3 added", Event("add", "usb", "usb_device", "2-1", kFx3),
         EDeviceEventRole::kStartsChange},
        {"FX3 removed, upper-case digits", Event("remove", "usb", "usb_device", "2-1", "4B4/F1/0"),
         EDeviceEventRole::kStartsChange},
        // Anything else on USB is none of the display's business: a memory stick, a hub, a
        // single-channel FTDI cable, a Cypress device under another product id.
        {"memory stick added", Event("add", "usb", "usb_device", "1-4", "781/5581/100"),
         EDeviceEventRole::kIgnored},
        {"memory stick removed", Event("remove", "usb", "usb_interface", "1-4:1.0", "781/5581/100"),
         EDeviceEventRole::kIgnored},
        {"other FTDI device", Event("add", "usb", "usb_device", "1-3", "403/6001/600"),
         EDeviceEventRole::kIgnored},
        {"other Cypress device", Event("add", "usb", "usb_device", "2-2", "4b4/f3/0"),
         EDeviceEventRole::kIgnored},
        {"no PRODUCT", Event("add", "usb", "usb_device", "1-2"), EDeviceEventRole::kIgnored},
        {"malformed PRODUCT", Event("add", "usb", "usb_device", "1-2", "403/6010"),
         EDeviceEventRole::kIgnored},
        // Opening a channel of the bridge unbinds its serial driver; closing it binds it again.
        {"driver unbound", Event("unbind", "usb", "usb_interface", "1-2:1.0", kBridge),
         EDeviceEventRole::kIgnored},
        {"driver bound", Event("bind", "usb", "usb_interface", "1-2:1.0", kBridge),
         EDeviceEventRole::kIgnored},
        {"usb device changed", Event("change", "usb", "usb_device", "1-2", kBridge),
         EDeviceEventRole::kIgnored},
        {"usb endpoint", Event("add", "usb", "usb_endpoint", "ep_81", kBridge),
         EDeviceEventRole::kIgnored},
        {"usb without a type", Event("add", "usb", "", "usb1"), EDeviceEventRole::kIgnored},
        {"usb serial port added", Event("add", "tty", "", "ttyUSB1"),
         EDeviceEventRole::kJoinsChange},
        {"usb serial port removed", Event("remove", "tty", "", "ttyUSB0"),
         EDeviceEventRole::kJoinsChange},
        {"usb serial port changed", Event("change", "tty", "", "ttyUSB0"),
         EDeviceEventRole::kIgnored},
        {"built-in serial port", Event("add", "tty", "", "ttyS0"), EDeviceEventRole::kIgnored},
        {"virtual console", Event("add", "tty", "", "tty5"), EDeviceEventRole::kIgnored},
        {"usb-serial port device", Event("add", "usb-serial", "", "ttyUSB0"),
         EDeviceEventRole::kIgnored},
        {"disk", Event("add", "block", "disk", "sdb"), EDeviceEventRole::kIgnored},
        {"monitor hot-plug", Event("change", "drm", "drm_minor", "card0"),
         EDeviceEventRole::kIgnored},
        {"nothing known", Event("", "", "", ""), EDeviceEventRole::kIgnored},
    };
    for (const ClassifyCase& c : cases)
        EXPECT_EQ(ClassifyDeviceEvent(c.ev, kWatched), c.role) << c.pszWhat;
}

TEST(ClassifyDeviceEventTest, FollowsTheFx3IdsTheUserGives)
{
    const std::vector<UsbDeviceId> watched = DisplayUsbDeviceIds(0x1D6B, 0x0A0F);
    EXPECT_EQ(
        ClassifyDeviceEvent(Event("add", "usb", "usb_device", "2-1", "1d6b/a0f/100"), watched),
        EDeviceEventRole::kStartsChange);
    // The default FX3 ids are then an unrelated device; the bridge stays the display's.
    EXPECT_EQ(ClassifyDeviceEvent(Event("add", "usb", "usb_device", "2-1", kFx3), watched),
              EDeviceEventRole::kIgnored);
    EXPECT_EQ(ClassifyDeviceEvent(Event("remove", "usb", "usb_device", "1-2", kBridge), watched),
              EDeviceEventRole::kStartsChange);
}

TEST(ParseUsbProductTest, ReadsVendorAndProductAndRefusesWhatIsNotAProduct)
{
    struct Case {
        const char* pszProduct;
        std::optional<UsbDeviceId> id;
    };
    const Case cases[] = {
        {"403/6010/700", UsbDeviceId{0x0403, 0x6010}},
        {"4b4/f1/0", UsbDeviceId{0x04B4, 0x00F1}},
        {"FFFF/ffff/FFFF", UsbDeviceId{0xFFFF, 0xFFFF}},
        {"", std::nullopt},
        {"403/6010", std::nullopt},
        {"403/6010/700/1", std::nullopt},
        {"403//700", std::nullopt},
        {"403/6010/", std::nullopt},
        {"10403/6010/700", std::nullopt},
        {"403/601g/700", std::nullopt},
        {" 403/6010/700", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseUsbProduct(c.pszProduct), c.id) << c.pszProduct;
}

// ---------------------------------------------------------------------------------------------
// Gathering events into changes, on a clock of our own.

constexpr auto kQuiet = 200ms;
constexpr auto kLongest = 2000ms;

struct Step {
    int nAtMs;
    EDeviceEventRole role;
};

struct CoalesceCase {
    const char* pszWhat;
    std::vector<Step> steps;
    std::vector<int> reportsAtMs;
};

// Feeds the steps in time order and reports each change at the moment it falls due, as the
// monitor's thread does when it wakes at the due time.
std::vector<int> ReportTimes(const std::vector<Step>& steps)
{
    const Clock::time_point t0{};
    CDeviceChangeCoalescer coalescer(kQuiet, kLongest);
    std::vector<int> reports;
    auto reportDue = [&](std::optional<Clock::time_point> until) {
        while (coalescer.IsPending() && (!until || coalescer.Due() <= *until)) {
            const Clock::time_point due = coalescer.Due();
            EXPECT_FALSE(coalescer.TakeDue(due - 1ms));
            EXPECT_TRUE(coalescer.TakeDue(due));
            EXPECT_FALSE(coalescer.TakeDue(due + 1h)) << "reported twice";
            reports.push_back(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(due - t0).count()));
        }
    };
    for (const Step& step : steps) {
        const Clock::time_point at = t0 + std::chrono::milliseconds(step.nAtMs);
        reportDue(at);
        coalescer.OnEvent(step.role, at);
    }
    reportDue(std::nullopt);
    return reports;
}

TEST(DeviceChangeCoalescerTest, ReportsEachChangeOnceAfterItsEventsGoQuiet)
{
    constexpr auto kStarts = EDeviceEventRole::kStartsChange;
    constexpr auto kJoins = EDeviceEventRole::kJoinsChange;
    constexpr auto kIgnored = EDeviceEventRole::kIgnored;
    constexpr auto kLost = EDeviceEventRole::kEventsLost;

    std::vector<Step> endless;
    for (int t = 0; t <= 3000; t += 100)
        endless.push_back({t, kStarts});

    const CoalesceCase cases[] = {
        {"nothing happens", {}, {}},
        {"one event", {{0, kStarts}}, {200}},
        {"a display's burst is one change",
         {{0, kStarts}, {5, kStarts}, {12, kStarts}, {40, kStarts}, {41, kStarts}, {150, kStarts}},
         {350}},
        {"changes far apart are two", {{0, kStarts}, {1000, kStarts}}, {200, 1200}},
        {"an event just after the quiet time is a new change",
         {{0, kStarts}, {200, kStarts}},
         {200, 400}},
        {"an event just within the quiet time joins", {{0, kStarts}, {199, kStarts}}, {399}},
        {"serial ports of a new bridge hold the report back",
         {{0, kStarts}, {150, kJoins}, {300, kJoins}},
         {500}},
        {"serial ports alone are no change", {{0, kJoins}, {50, kJoins}, {900, kJoins}}, {}},
        {"a serial port after the report is no change", {{0, kStarts}, {250, kJoins}}, {200}},
        {"ignored events neither start nor extend a change",
         {{0, kIgnored}, {100, kStarts}, {250, kIgnored}, {290, kIgnored}},
         {300}},
        {"lost events are a change", {{10, kLost}}, {210}},
        {"a device that never goes quiet is reported at the longest delay", endless, {2000, 3200}},
    };
    for (const CoalesceCase& c : cases)
        EXPECT_EQ(ReportTimes(c.steps), c.reportsAtMs) << c.pszWhat;
}

// ---------------------------------------------------------------------------------------------
// The monitor's thread over events that the test hands in.

// Events handed in by the test; a byte in a pipe makes the source readable while some wait.
class CScriptedEventSource final : public IDeviceEventSource {
public:
    struct Item {
        EReceive kind;
        UdevEvent ev;
    };

    CScriptedEventSource()
    {
        if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~CScriptedEventSource() override
    {
        for (int nFd : m_fds) {
            if (nFd >= 0)
                close(nFd);
        }
    }

    int Fd() const override { return m_fds[0]; }

    EReceive Receive(UdevEvent& ev) override
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty()) {
            char buf[64];
            while (read(m_fds[0], buf, sizeof buf) > 0) {
            }
            return EReceive::kNone;
        }
        const Item item = m_items.front();
        m_items.pop_front();
        ++m_nTaken;
        m_cv.notify_all();
        ev = item.ev;
        return item.kind;
    }

    void Push(const std::vector<Item>& items)
    {
        std::lock_guard lock(m_mutex);
        m_items.insert(m_items.end(), items.begin(), items.end());
        const char ch = 1;
        ASSERT_EQ(write(m_fds[1], &ch, 1), 1);
    }
    void Push(const std::vector<UdevEvent>& events)
    {
        std::vector<Item> items;
        for (const UdevEvent& ev : events)
            items.push_back({EReceive::kEvent, ev});
        Push(items);
    }

    // True once the monitor has taken nTaken items in all.
    bool WaitTaken(size_t nTaken)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kPatience, [&] { return m_nTaken >= nTaken; });
    }

    // A source whose other end has gone away: it reports a hang-up without end.
    void HangUp()
    {
        close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_items;
    size_t m_nTaken = 0;
};

// Counts the reports and remembers the thread they came on.
class CReports {
public:
    CUdevDeviceMonitor::ChangeCallback Callback()
    {
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_nReports;
            m_threads.push_back(std::this_thread::get_id());
            m_cv.notify_all();
        };
    }
    bool WaitFor(int nReports)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, kPatience, [&] { return m_nReports >= nReports; });
    }
    int Count()
    {
        std::lock_guard lock(m_mutex);
        return m_nReports;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nReports = 0;
    std::vector<std::thread::id> m_threads;
};

const std::vector<UdevEvent> kDisplayPlugged = {
    Event("add", "usb", "usb_device", "1-2", kBridge),
    Event("add", "usb", "usb_interface", "1-2:1.0", kBridge),
    Event("add", "usb", "usb_interface", "1-2:1.1", kBridge),
    Event("bind", "usb", "usb_interface", "1-2:1.0", kBridge),
    Event("add", "tty", "", "ttyUSB0"),
    Event("bind", "usb", "usb_interface", "1-2:1.1", kBridge),
    Event("add", "tty", "", "ttyUSB1"),
    Event("add", "usb", "usb_device", "2-1", kFx3),
    Event("add", "usb", "usb_interface", "2-1:1.0", kFx3),
};

class UdevDeviceMonitorTest : public ::testing::Test {
protected:
    // The monitor owns the source; the test keeps a pointer to feed it while the monitor lives.
    void StartMonitor(std::chrono::milliseconds quiet)
    {
        auto pSource = std::make_unique<CScriptedEventSource>();
        m_pSource = pSource.get();
        UdevDeviceMonitorOptions options;
        options.quiet = quiet;
        options.longestDelay = quiet * 10;
        m_pMonitor =
            std::make_unique<CUdevDeviceMonitor>(std::move(pSource), m_reports.Callback(), options);
        ASSERT_TRUE(m_pMonitor->IsActive()) << m_pMonitor->InactiveReason();
        EXPECT_STREQ(m_pMonitor->InactiveReason(), "");
    }

    CReports m_reports;
    CScriptedEventSource* m_pSource = nullptr;
    std::unique_ptr<CUdevDeviceMonitor> m_pMonitor;
};

TEST_F(UdevDeviceMonitorTest, ReportsEachBurstOnceOnItsOwnThread)
{
    StartMonitor(50ms);
    m_pSource->Push(kDisplayPlugged);
    ASSERT_TRUE(m_reports.WaitFor(1));
    // Well past the quiet time nothing more comes of the same burst.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_reports.Count(), 1);

    // The display goes away later: a second change.
    m_pSource->Push({Event("remove", "usb", "usb_interface", "1-2:1.0", kBridge),
                     Event("remove", "tty", "", "ttyUSB0"),
                     Event("remove", "usb", "usb_device", "1-2", kBridge)});
    ASSERT_TRUE(m_reports.WaitFor(2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_reports.Count(), 2);

    for (const std::thread::id& id : m_reports.Threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(UdevDeviceMonitorTest, EventsThatAreNoChangeAreNotReported)
{
    StartMonitor(50ms);
    // What the program's own opening and closing of a bridge channel raises.
    m_pSource->Push({Event("unbind", "usb", "usb_interface", "1-2:1.0", kBridge),
                     Event("remove", "tty", "", "ttyUSB0"), Event("add", "tty", "", "ttyUSB0"),
                     Event("bind", "usb", "usb_interface", "1-2:1.0", kBridge),
                     Event("change", "drm", "drm_minor", "card0")});
    // A memory stick plugged in and pulled out again while the display stays.
    m_pSource->Push({Event("add", "usb", "usb_device", "1-4", "781/5581/100"),
                     Event("add", "usb", "usb_interface", "1-4:1.0", "781/5581/100"),
                     Event("remove", "usb", "usb_interface", "1-4:1.0", "781/5581/100"),
                     Event("remove", "usb", "usb_device", "1-4", "781/5581/100")});
    ASSERT_TRUE(m_pSource->WaitTaken(9));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_reports.Count(), 0);

    // The monitor still listens: the display going away is reported.
    m_pSource->Push({Event("remove", "usb", "usb_device", "1-2", kBridge)});
    ASSERT_TRUE(m_reports.WaitFor(1));
}

TEST_F(UdevDeviceMonitorTest, LostEventsAreReportedAsAChange)
{
    StartMonitor(50ms);
    m_pSource->Push(std::vector<CScriptedEventSource::Item>{
        {IDeviceEventSource::EReceive::kLost, UdevEvent{}}});
    ASSERT_TRUE(m_reports.WaitFor(1));
}

TEST_F(UdevDeviceMonitorTest, StoppingDuringAPendingChangeDropsItWithoutWaiting)
{
    // A quiet time far beyond the test: the change is still gathering events when the
    // monitor goes.
    constexpr auto kLongQuiet = 600s;
    StartMonitor(std::chrono::duration_cast<std::chrono::milliseconds>(kLongQuiet));
    m_pSource->Push(kDisplayPlugged);
    ASSERT_TRUE(m_pSource->WaitTaken(kDisplayPlugged.size()));

    const Clock::time_point before = Clock::now();
    m_pMonitor.reset();
    // The destructor wakes the thread instead of letting it sleep out the quiet time.
    EXPECT_LT(Clock::now() - before, kLongQuiet / 2);
    EXPECT_EQ(m_reports.Count(), 0);
}

TEST_F(UdevDeviceMonitorTest, ASourceThatHangsUpEndsTheMonitor)
{
    StartMonitor(50ms);
    m_pSource->HangUp();
    const Clock::time_point until = Clock::now() + kPatience;
    while (m_pMonitor->IsActive() && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(m_pMonitor->IsActive());
    EXPECT_STRNE(m_pMonitor->InactiveReason(), "");
    EXPECT_EQ(m_reports.Count(), 0);
}

TEST(UdevDeviceMonitorInactiveTest, WithoutASourceNothingRunsAndNothingIsReported)
{
    CReports reports;
    CUdevDeviceMonitor monitor(nullptr, reports.Callback());
    EXPECT_FALSE(monitor.IsActive());
    EXPECT_STRNE(monitor.InactiveReason(), "");
    EXPECT_EQ(reports.Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// The real udev monitor of this machine. Whether it can listen depends on the machine (a
// container may have no netlink socket); either way it must say which, start and stop at once
// and leave nothing open behind.

size_t OpenFdCount()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(UdevDeviceMonitorRealTest, SaysWhetherItListensAndStopsCleanly)
{
    CUdevEventSource source;
    const bool bUdevd = access("/run/udev/control", F_OK) == 0;
    EXPECT_EQ(source.NetlinkSource(), bUdevd ? "udev" : "kernel");
    EXPECT_EQ(source.Fd() >= 0, std::string(source.Reason()).empty()) << source.Reason();

    const size_t nFdsBefore = OpenFdCount();
    for (int i = 0; i < 3; ++i) {
        CReports reports;
        CUdevDeviceMonitor monitor(reports.Callback());
        // Active exactly when the machine's udev can be read, and then it has no reason.
        EXPECT_EQ(monitor.IsActive(), source.Fd() >= 0);
        EXPECT_EQ(std::string(monitor.InactiveReason()), std::string(source.Reason()));
        if (!monitor.IsActive()) {
            // Nothing runs that could report.
            EXPECT_EQ(reports.Count(), 0);
        }
    }
    EXPECT_EQ(OpenFdCount(), nFdsBefore) << "the monitor left a descriptor open";

    // Receiving never blocks: whatever is waiting is taken, and then it says there is no more.
    if (source.Fd() >= 0) {
        UdevEvent ev;
        IDeviceEventSource::EReceive received = IDeviceEventSource::EReceive::kEvent;
        for (int i = 0; i < 1000 && received != IDeviceEventSource::EReceive::kNone; ++i)
            received = source.Receive(ev);
        EXPECT_EQ(received, IDeviceEventSource::EReceive::kNone);
    }
}

TEST(UdevDeviceMonitorRealTest, AnUnknownNetlinkGroupLeavesTheMonitorInactive)
{
    UdevDeviceMonitorOptions options;
    options.strNetlinkSource = "no-such-group";
    CReports reports;
    const size_t nFdsBefore = OpenFdCount();
    {
        CUdevDeviceMonitor monitor(reports.Callback(), options);
        EXPECT_FALSE(monitor.IsActive());
        EXPECT_STREQ(monitor.InactiveReason(), "no udev netlink monitor");
    }
    EXPECT_EQ(OpenFdCount(), nFdsBefore);
    EXPECT_EQ(reports.Count(), 0);
}

} // namespace
