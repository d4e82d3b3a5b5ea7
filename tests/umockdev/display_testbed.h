#pragma once

// The simulated display described to umockdev as the kernel would show it, so that the Linux
// platform's real libraries (libftdi1 and libusb over usbdevfs, libudev, sysfs, termios, the
// DRM connector's EDID) meet it in place of hardware:
//
//   usb1/1-1            the FT2232H bridge 0403:6010, bus 1 device 2, 480 Mbit/s, serial
//                       "AVQD0001"; /dev/bus/usb/001/002 is served by the simulated FT2232H
//     1-1:1.0           channel A, bound to ftdi_sio until the program claims it
//     1-1:1.1           channel B, bound to ftdi_sio
//       ttyUSB1         its usb-serial port, and tty/ttyUSB1 with /dev/ttyUSB1, a pty whose
//                       far end the simulated display's serial responder answers
//   usb1/1-2            another USB device (a keyboard, 046d:c31c) with one usbhid interface
//   usb2/2-1            the FX3 04b4:00f1, bus 2 device 2, 5000 Mbit/s; /dev/bus/usb/002/002
//                       is served by the simulated FX3
//     2-1:1.0           its camera interface
//   drm card0, card0-HDMI-A-1   connected, enabled, its edid the display's
//
// umockdev's preload must be in the process (the test program starts itself again under it).

#include "sim/sim_display.h"
#include "sim/sim_display_options.h"
#include "tests/umockdev/usbdevfs_sim.h"

#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDisplayTestbed {
public:
    explicit CDisplayTestbed(const SimDisplayOptions& options = {});
    ~CDisplayTestbed();
    CDisplayTestbed(const CDisplayTestbed&) = delete;
    CDisplayTestbed& operator=(const CDisplayTestbed&) = delete;

    // Whether every device went in and both USB nodes are served.
    bool Ready() const { return m_bReady; }

    CSimDisplay& Sim() { return m_sim; }
    UMockdevTestbed* Testbed() { return m_pTestbed; }

    // The display's devices go as the kernel reports an unplug: "remove" events for them,
    // children first, then they leave sysfs. Its chips answer on until Sim().Unplug().
    void UnplugDisplay();
    // The other USB device goes the same way.
    void UnplugOtherDevice();

    // The sysfs paths of the devices ("/sys/devices/...").
    struct Paths {
        std::string bridge, channelA, channelB, serialPort, tty;
        std::string other, otherInterface;
        std::string fx3, fx3Interface;
        std::string card, connector;
    };
    const Paths& DevicePaths() const { return m_paths; }

    // URBs submitted to the bridge's node and to the FX3's.
    uint64_t BridgeUrbs() const { return m_pBridgeNode->Submitted(); }
    uint64_t Fx3Urbs() const { return m_pFx3Node->Submitted(); }

    // Replies the display's controller has put on the serial line.
    uint32_t SerialReplies() const { return m_nRepliesQueued; }

    // Everything the nodes and the serial line logged (requests not served, failures).
    std::vector<std::string> Log() const;

private:
    class CFtdiTarget;
    class CFx3Target;

    std::string Add(const char* pszSubsystem, const std::string& name, const std::string& parent,
                    const std::vector<std::string>& attributes,
                    const std::vector<std::string>& properties);
    void Remove(const std::vector<std::string>& paths);
    void AddLog(const std::string& line);
    void CatchUpWithRealTime();
    void ServeSerialLine(int nMaster, const SimDisplayOptions& options);

    CSimDisplay m_sim;
    UMockdevTestbed* m_pTestbed;
    std::chrono::steady_clock::time_point m_lastCall; // umockdev's worker thread only
    Paths m_paths;
    std::unique_ptr<CFtdiTarget> m_pFtdi;
    std::unique_ptr<CFx3Target> m_pFx3;
    std::unique_ptr<CUsbdevfsSim> m_pBridgeNode;
    std::unique_ptr<CUsbdevfsSim> m_pFx3Node;
    UMockdevIoctlBase* m_pTtyHandler = nullptr;
    bool m_bReady = false;
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint32_t> m_nRepliesQueued{0};
    std::thread m_serial;
};
