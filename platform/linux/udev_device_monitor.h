#pragma once

// Device changes on Linux: a background thread reads the kernel's device events through libudev
// and tells the front-end once per change, as the dialog wants to hear of it. A display that
// is plugged in or pulled out raises dozens of events (the hub port, the FTDI bridge with its
// two channels, the FX3, their serial ports); each report makes the dialog close and reopen
// every interface, so the events of one change are gathered into one report.

#include "platform/linux/display_usb_ids.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// One device event as the monitor reads it. Fields the event does not carry are empty.
struct UdevEvent {
    std::string strAction;    // "add", "remove", "bind", "unbind", "change", ...
    std::string strSubsystem; // "usb", "tty", ...
    std::string strDevType;   // "usb_device", "usb_interface", or empty
    std::string strSysName;   // "1-2", "1-2:1.0", "ttyUSB0", ...
    // The PRODUCT property of a USB device or interface, "<vendor>/<product>/<release>" in
    // hexadecimal ("403/6010/700"). The kernel puts it on removals too, where the device's
    // sysfs attributes are already gone.
    std::string strProduct;
};

struct UsbDeviceId {
    uint16_t wVendorId = 0;
    uint16_t wProductId = 0;
    bool operator==(const UsbDeviceId&) const = default;
};

// The vendor and product id of a PRODUCT property; empty when it is not one.
std::optional<UsbDeviceId> ParseUsbProduct(const std::string& strProduct);

// The display's own USB devices: its FTDI bridge and its FX3 under the given ids.
std::vector<UsbDeviceId> DisplayUsbDeviceIds(uint16_t wFx3VendorId = kDefaultFx3VendorId,
                                             uint16_t wFx3ProductId = kDefaultFx3ProductId);

// What an event means for the report of a change.
enum class EDeviceEventRole {
    kIgnored,      // nothing the dialog cares about
    kStartsChange, // a USB device or interface came or went: a change to report
    kJoinsChange,  // a serial port of a USB bridge came or went: part of a change under way
    kEventsLost,   // the kernel dropped events: something may have changed
};

// Only a USB device or interface of the display (one of the watched ids) that is added or
// removed starts a change: any other USB device that comes or goes, a memory stick or a mouse,
// has nothing to do with the display, and a change aborts a running update. A ttyUSB port that
// comes or goes on its own is what this program causes itself: opening a channel of the FTDI
// bridge unbinds its serial driver and closing it binds it again, so reporting those would
// make every rebuild of the device list trigger the next one. They still belong to a change
// under way, whose report then waits until the serial ports of a new bridge are there.
// Binding and unbinding drivers and "change" events are never a change.
EDeviceEventRole ClassifyDeviceEvent(const UdevEvent& ev, std::span<const UsbDeviceId> watched);

// Gathers the events of one change into one report: a change is due once no event has joined
// it for the quiet time, or at the latest the longest delay after it started, so a device that
// keeps raising events is still reported. Time is handed in, so this runs without a thread.
class CDeviceChangeCoalescer {
public:
    using Clock = std::chrono::steady_clock;

    CDeviceChangeCoalescer(Clock::duration quiet, Clock::duration longestDelay);

    void OnEvent(EDeviceEventRole role, Clock::time_point now);
    bool IsPending() const { return m_bPending; }
    // When the pending change is to be reported; only meaningful while one is pending.
    Clock::time_point Due() const;
    // True once per change, at or after its due time; the change is then no longer pending.
    bool TakeDue(Clock::time_point now);

private:
    const Clock::duration m_quiet;
    const Clock::duration m_longestDelay;
    bool m_bPending = false;
    Clock::time_point m_first;
    Clock::time_point m_last;
};

// Where the monitor's thread reads events from: the udev monitor, or a test's own.
class IDeviceEventSource {
public:
    enum class EReceive {
        kEvent, // ev holds the next event
        kNone,  // nothing more to read now
        kLost,  // events were dropped (the receive buffer overflowed)
    };

    virtual ~IDeviceEventSource() = default;
    // Readable when events wait; -1 when the source could not be opened.
    virtual int Fd() const = 0;
    // Never blocks.
    virtual EReceive Receive(UdevEvent& ev) = 0;
};

struct UdevDeviceMonitorOptions {
    std::chrono::milliseconds quiet{200};
    std::chrono::milliseconds longestDelay{2000};
    // The netlink group of libudev: "udev" (events after udevd has made the device nodes) or
    // "kernel". Empty: "udev" where udevd runs, "kernel" where it does not (a container or a
    // small system), since without udevd nothing is ever sent to the "udev" group.
    std::string strNetlinkSource;
    // The USB devices whose coming and going is a change.
    std::vector<UsbDeviceId> watchedDevices = DisplayUsbDeviceIds();
};

// The events of the USB and tty subsystems, from libudev's netlink monitor. Fd() is -1 and
// Reason() says why when udev cannot be reached (no netlink socket in a container, no udev
// context).
class CUdevEventSource final : public IDeviceEventSource {
public:
    explicit CUdevEventSource(const std::string& strNetlinkSource = {});
    ~CUdevEventSource() override;
    CUdevEventSource(const CUdevEventSource&) = delete;
    CUdevEventSource& operator=(const CUdevEventSource&) = delete;

    int Fd() const override { return m_nFd; }
    EReceive Receive(UdevEvent& ev) override;

    const std::string& NetlinkSource() const { return m_strNetlinkSource; }
    const char* Reason() const { return m_pszReason; }

private:
    struct CHandles;
    std::unique_ptr<CHandles> m_pHandles;
    std::string m_strNetlinkSource;
    int m_nFd = -1;
    const char* m_pszReason = "";
};

// Calls onChange on its own thread once per device change until it is destroyed; the
// destructor stops and joins the thread at once, drops a change that is still gathering
// events, and onChange is never called after it has returned. When the events cannot be read
// the monitor is inactive: no thread runs and onChange is never called, and the program goes on
// without hearing of device changes.
class CUdevDeviceMonitor {
public:
    using ChangeCallback = std::function<void()>;

    explicit CUdevDeviceMonitor(ChangeCallback onChange,
                                const UdevDeviceMonitorOptions& options = {});
    // With another event source (tests).
    CUdevDeviceMonitor(std::unique_ptr<IDeviceEventSource> pSource, ChangeCallback onChange,
                       const UdevDeviceMonitorOptions& options = {});
    ~CUdevDeviceMonitor();
    CUdevDeviceMonitor(const CUdevDeviceMonitor&) = delete;
    CUdevDeviceMonitor& operator=(const CUdevDeviceMonitor&) = delete;

    // True while the thread watches for events. It ends (and this turns false) when the event
    // source fails while running.
    bool IsActive() const { return m_bActive.load(); }
    // Why the monitor is inactive; empty while it is active.
    const char* InactiveReason() const { return m_pszReason.load(); }

private:
    void Start(const char* pszNoSourceReason);
    void Run();
    void Deactivate(const char* pszReason);

    std::unique_ptr<IDeviceEventSource> m_pSource;
    ChangeCallback m_onChange;
    const UdevDeviceMonitorOptions m_options;
    int m_nWakeFd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bActive{false};
    std::atomic<const char*> m_pszReason{""};
    std::thread m_thread;
};
