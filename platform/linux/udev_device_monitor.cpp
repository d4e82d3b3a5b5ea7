/*
 * Watches udev netlink events for USB devices and ttyUSB nodes and reports each settled device
 * change once, through a callback. CUdevEventSource opens the monitor and turns each received
 * device into a UdevEvent. ClassifyDeviceEvent decides whether an event is ignored, starts a
 * change (a watched USB id), or extends one (a ttyUSB node). CDeviceChangeCoalescer holds a
 * pending change until the events have been quiet for a while or the longest delay since the first
 * event has passed. CUdevDeviceMonitor runs this on its own thread, which polls the source and an
 * eventfd that the destructor writes to stop it; the callback also runs on that thread.
 */
#include "platform/linux/udev_device_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

// Without a pending change the thread still wakes now and then, so that no wait is unbounded.
constexpr int kIdlePollMs = 1000;
// Events taken in one wake-up before the due time is looked at again: a flood of events must
// not hold back the report of the change they belong to.
constexpr int kEventsPerWake = 256;
// Room for the burst of a whole display, so that the kernel does not drop its events while the
// thread is busy reporting the previous change.
constexpr int kReceiveBufferBytes = 1 << 20;

// rfind starting at position 0 can only match at the very start, so this tests for a prefix
// without scanning the whole string.
bool StartsWith(const std::string& str, const char* pszPrefix)
{
    return str.rfind(pszPrefix, 0) == 0;
}

std::string TextOf(const char* psz)
{
    return psz != nullptr ? std::string(psz) : std::string();
}

} // namespace

// For example, "403/6010/700" yields vendor 0x403 and product 0x6010. The third field is checked
// but then dropped. "403//700" fails on its empty field, "1/2/3/4" fails at the third slash, and
// "12345/1/1" fails at the fifth digit.
std::optional<UsbDeviceId> ParseUsbProduct(const std::string& strProduct)
{
    // Three hexadecimal numbers of one to four digits, separated by slashes.
    uint32_t fields[3] = {};
    size_t nField = 0;
    size_t nDigits = 0;
    for (const char ch : strProduct) {
        if (ch == '/') {
            // nDigits is 0 here for a leading slash or for two slashes in a row; ++nField reaching
            // 3 means a third slash.
            if (nDigits == 0 || ++nField == 3)
                return std::nullopt;
            nDigits = 0;
            continue;
        }
        uint32_t nValue = 0;
        if (ch >= '0' && ch <= '9')
            nValue = static_cast<uint32_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            nValue = static_cast<uint32_t>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            nValue = static_cast<uint32_t>(ch - 'A' + 10);
        else
            return std::nullopt;
        if (++nDigits > 4)
            return std::nullopt;
        fields[nField] = fields[nField] * 16 + nValue;
    }
    // Exactly two slashes and a non-empty last field are required, so an empty string also fails
    // here.
    if (nField != 2 || nDigits == 0)
        return std::nullopt;
    return UsbDeviceId{static_cast<uint16_t>(fields[0]), static_cast<uint16_t>(fields[1])};
}

std::vector<UsbDeviceId> DisplayUsbDeviceIds(uint16_t wFx3VendorId, uint16_t wFx3ProductId)
{
    return {{kDisplayBridgeVendorId, kDisplayBridgeProductId}, {wFx3VendorId, wFx3ProductId}};
}

EDeviceEventRole ClassifyDeviceEvent(const UdevEvent& ev, std::span<const UsbDeviceId> watched)
{
    // Every other action, such as "change" or "bind", is ignored.
    if (ev.strAction != "add" && ev.strAction != "remove")
        return EDeviceEventRole::kIgnored;
    // Any add or remove event for a USB device or interface whose id is watched starts a change,
    // or moves a pending one forward. Repeats for the same plug-in fold into one report.
    if (ev.strSubsystem == "usb") {
        if (ev.strDevType != "usb_device" && ev.strDevType != "usb_interface")
            return EDeviceEventRole::kIgnored;
        const std::optional<UsbDeviceId> id = ParseUsbProduct(ev.strProduct);
        return id && std::find(watched.begin(), watched.end(), *id) != watched.end()
                   ? EDeviceEventRole::kStartsChange
                   : EDeviceEventRole::kIgnored;
    }
    // A ttyUSB node only extends a change that is already pending (see OnEvent); on its own it
    // starts nothing.
    if (ev.strSubsystem == "tty" && StartsWith(ev.strSysName, "ttyUSB"))
        return EDeviceEventRole::kJoinsChange;
    return EDeviceEventRole::kIgnored;
}

CDeviceChangeCoalescer::CDeviceChangeCoalescer(Clock::duration quiet, Clock::duration longestDelay)
    : m_quiet(quiet), m_longestDelay(longestDelay)
{}

void CDeviceChangeCoalescer::OnEvent(EDeviceEventRole role, Clock::time_point now)
{
    switch (role) {
    case EDeviceEventRole::kIgnored:
        return;
    case EDeviceEventRole::kJoinsChange:
        // A joining event with no change pending is dropped, so a serial node that does not belong
        // to a watched device triggers no report.
        if (m_bPending)
            m_last = now;
        return;
    case EDeviceEventRole::kStartsChange:
    case EDeviceEventRole::kEventsLost:
        // m_first is set only when a change opens, so longestDelay bounds the whole change. m_last
        // moves with each event and so extends the quiet period.
        if (!m_bPending) {
            m_bPending = true;
            m_first = now;
        }
        m_last = now;
        return;
    }
}

// With a quiet of 500 ms and a longest delay of 3 s, a first event at 0 and a last at 1 s make the
// change due at 1.5 s. Events every 400 ms keep pushing quietEnd later, but latest caps the due
// time at 3 s. The result only means something while a change is pending.
CDeviceChangeCoalescer::Clock::time_point CDeviceChangeCoalescer::Due() const
{
    const Clock::time_point quietEnd = m_last + m_quiet;
    const Clock::time_point latest = m_first + m_longestDelay;
    return quietEnd < latest ? quietEnd : latest;
}

bool CDeviceChangeCoalescer::TakeDue(Clock::time_point now)
{
    // Clearing m_bPending reports each change once; the next starting event opens a new one with a
    // fresh m_first.
    if (!m_bPending || now < Due())
        return false;
    m_bPending = false;
    return true;
}

// pMonitor is declared after pUdev, so it is destroyed first, before the context it was created
// from.
struct CUdevEventSource::CHandles {
    struct CUdevUnref {
        void operator()(udev* p) const { udev_unref(p); }
    };
    struct CMonitorUnref {
        void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
    };
    std::unique_ptr<udev, CUdevUnref> pUdev;
    std::unique_ptr<udev_monitor, CMonitorUnref> pMonitor;
};

CUdevEventSource::CUdevEventSource(const std::string& strNetlinkSource)
    : m_pHandles(std::make_unique<CHandles>()), m_strNetlinkSource(strNetlinkSource)
{
    // An empty source picks "udev" when /run/udev/control exists, and "kernel" otherwise.
    if (m_strNetlinkSource.empty())
        m_strNetlinkSource = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";

    m_pHandles->pUdev.reset(udev_new());
    // Each failure below returns early with a reason and without setting m_nFd, so Receive then
    // answers kNone and the monitor starts no thread.
    if (!m_pHandles->pUdev) {
        m_pszReason = "no udev context";
        return;
    }
    m_pHandles->pMonitor.reset(
        udev_monitor_new_from_netlink(m_pHandles->pUdev.get(), m_strNetlinkSource.c_str()));
    udev_monitor* pMonitor = m_pHandles->pMonitor.get();
    if (pMonitor == nullptr) {
        m_pszReason = "no udev netlink monitor";
        return;
    }
    // The filter lets through only usb and tty events; ClassifyDeviceEvent narrows them further.
    if (udev_monitor_filter_add_match_subsystem_devtype(pMonitor, "usb", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(pMonitor, "tty", nullptr) < 0) {
        m_pszReason = "udev monitor filter refused";
        return;
    }
    // Raising the buffer needs a privilege; the default one serves as well most of the time.
    udev_monitor_set_receive_buffer_size(pMonitor, kReceiveBufferBytes);
    if (udev_monitor_enable_receiving(pMonitor) < 0) {
        m_pszReason = "udev netlink socket refused";
        return;
    }
    const int nFd = udev_monitor_get_fd(pMonitor);
    if (nFd < 0) {
        m_pszReason = "udev netlink socket refused";
        return;
    }
    m_nFd = nFd;
}

CUdevEventSource::~CUdevEventSource() = default;

IDeviceEventSource::EReceive CUdevEventSource::Receive(UdevEvent& ev)
{
    if (m_nFd < 0)
        return EReceive::kNone;
    // errno is cleared first, so that a stale ENOBUFS is not taken as an overflow when the receive
    // fails for another reason.
    errno = 0;
    udev_device* pDevice = udev_monitor_receive_device(m_pHandles->pMonitor.get());
    if (pDevice == nullptr)
        return errno == ENOBUFS ? EReceive::kLost : EReceive::kNone;
    ev.strAction = TextOf(udev_device_get_action(pDevice));
    ev.strSubsystem = TextOf(udev_device_get_subsystem(pDevice));
    ev.strDevType = TextOf(udev_device_get_devtype(pDevice));
    ev.strSysName = TextOf(udev_device_get_sysname(pDevice));
    ev.strProduct = TextOf(udev_device_get_property_value(pDevice, "PRODUCT"));
    // TextOf has already copied the strings into ev, so releasing the device here leaves ev
    // intact.
    udev_device_unref(pDevice);
    return EReceive::kEvent;
}

CUdevDeviceMonitor::CUdevDeviceMonitor(ChangeCallback onChange,
                                       const UdevDeviceMonitorOptions& options)
    : m_onChange(std::move(onChange)), m_options(options)
{
    // The source's own reason is read before the pointer moves, so a failed source reports why it
    // failed.
    auto pSource = std::make_unique<CUdevEventSource>(options.strNetlinkSource);
    const char* pszReason = pSource->Reason();
    m_pSource = std::move(pSource);
    Start(pszReason);
}

CUdevDeviceMonitor::CUdevDeviceMonitor(std::unique_ptr<IDeviceEventSource> pSource,
                                       ChangeCallback onChange,
                                       const UdevDeviceMonitorOptions& options)
    : m_pSource(std::move(pSource)), m_onChange(std::move(onChange)), m_options(options)
{
    // An injected source gives no reason of its own, so this fixed text stands in when it has no
    // descriptor.
    Start("no event source");
}

void CUdevDeviceMonitor::Start(const char* pszNoSourceReason)
{
    // Without a readable source no eventfd is made and no thread is started.
    if (!m_pSource || m_pSource->Fd() < 0) {
        m_pszReason = pszNoSourceReason;
        return;
    }
    m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nWakeFd < 0) {
        m_pszReason = "no wake-up event";
        return;
    }
    try {
        // m_bActive is set before the thread exists, so a Deactivate that Run calls early cannot
        // be overwritten afterwards.
        m_bActive = true;
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_bActive = false;
        m_pszReason = "no thread";
    }
}

CUdevDeviceMonitor::~CUdevDeviceMonitor()
{
    // m_bStop is set before the wake-up write, so the loop sees it as soon as poll returns.
    m_bStop = true;
    if (m_thread.joinable()) {
        const uint64_t nOne = 1;
        // An eventfd write of 1 fails only when the counter would overflow, and then the
        // thread has been woken already.
        [[maybe_unused]] const ssize_t n = write(m_nWakeFd, &nOne, sizeof nOne);
        m_thread.join();
    }
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
}

void CUdevDeviceMonitor::Deactivate(const char* pszReason)
{
    m_pszReason = pszReason;
    m_bActive = false;
}

void CUdevDeviceMonitor::Run()
{
    using Clock = CDeviceChangeCoalescer::Clock;
    CDeviceChangeCoalescer coalescer(m_options.quiet, m_options.longestDelay);
    pollfd fds[2] = {{m_pSource->Fd(), POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};

    while (!m_bStop) {
        int nTimeoutMs = kIdlePollMs;
        // The wait runs until the due time, rounded up so poll does not return just before it, and
        // is clamped to 0 through kIdlePollMs. A due time already past gives 0, so poll returns at
        // once and the change is taken.
        if (coalescer.IsPending()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(coalescer.Due() - Clock::now());
            nTimeoutMs = static_cast<int>(
                std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, kIdlePollMs));
        }
        fds[0].revents = 0;
        fds[1].revents = 0;
        const int nReady = poll(fds, 2, nTimeoutMs);
        // The eventfd is written only by the destructor and is never read, so once readable it
        // stays readable. A change still pending at that point is not reported.
        if (m_bStop || fds[1].revents != 0)
            break;
        if (nReady < 0) {
            if (errno == EINTR)
                continue;
            Deactivate("waiting for device events failed");
            break;
        }
        const short nFlags = fds[0].revents;
        if (nFlags != 0) {
            // One time for everything read in one wake-up: events that were waiting together
            // belong to one change.
            const Clock::time_point now = Clock::now();
            bool bReceived = false;
            // kEventsPerWake caps each batch; for example, 1000 queued events are taken 256 per
            // pass, and the due time is checked between passes.
            for (int i = 0; i < kEventsPerWake; ++i) {
                UdevEvent ev;
                const IDeviceEventSource::EReceive received = m_pSource->Receive(ev);
                if (received == IDeviceEventSource::EReceive::kNone)
                    break;
                bReceived = true;
                coalescer.OnEvent(received == IDeviceEventSource::EReceive::kLost
                                      ? EDeviceEventRole::kEventsLost
                                      : ClassifyDeviceEvent(ev, m_options.watchedDevices),
                                  now);
            }
            // An overflow of the netlink socket shows as an error that the next receive
            // reports as lost events; an error that yields nothing at all means the source
            // can no longer be read, and would wake the thread without end.
            if (!bReceived && (nFlags & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                Deactivate("device events can no longer be read");
                break;
            }
        }
        // TakeDue also runs after timeouts, which is how a change with no further events gets
        // reported. m_onChange may be empty, so it is checked before the call.
        if (coalescer.TakeDue(Clock::now()) && !m_bStop && m_onChange) {
            try {
                m_onChange();
            } catch (...) {
                // The front-end's report does not throw; one that does must not end the
                // program from this thread.
            }
        }
    }
}
