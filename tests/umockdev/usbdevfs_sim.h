#pragma once

// A USB device node of a umockdev testbed answered by the simulated display: the usbdevfs
// ioctls that libusb sends (URBs submitted and reaped, interfaces claimed, kernel drivers
// detached) are served here, on umockdev's worker thread, with the transfers going to the
// simulated chip behind the node.

#include <umockdev.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The device behind one node: what its endpoints and its control pipe do. Called on
// umockdev's worker thread only, one call at a time.
class IUsbSimTarget {
public:
    virtual ~IUsbSimTarget() = default;
    // A control transfer; data holds the OUT stage, or is sized to wLength for an IN stage
    // and filled. Returns the bytes moved, or -1 for a stall.
    virtual int Control(uint8_t bRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                        std::vector<uint8_t>& data) = 0;
    // A bulk transfer on an endpoint (bit 7: IN). For IN, data arrives sized to the URB's
    // buffer and is cut to what came. Returns false when the endpoint fails the transfer.
    virtual bool Bulk(uint8_t nEndpoint, std::vector<uint8_t>& data) = 0;
    // The program claimed or released an interface.
    virtual void Claimed(uint32_t nInterface, bool bClaimed) = 0;
};

// Attaches to one device node of a testbed and serves it until the testbed goes. Every ioctl
// it does not know is written to the log with its number, so that a failure names what was
// missing.
class CUsbdevfsSim {
public:
    // kernelDriver: the driver bound to the device's interfaces until the program claims one
    // ("ftdi_sio"), or empty for none.
    CUsbdevfsSim(UMockdevTestbed* pTestbed, const std::string& devnode, std::string kernelDriver,
                 IUsbSimTarget& target, std::function<void(const std::string&)> log);
    ~CUsbdevfsSim();
    CUsbdevfsSim(const CUsbdevfsSim&) = delete;
    CUsbdevfsSim& operator=(const CUsbdevfsSim&) = delete;

    bool Attached() const { return m_bAttached; }
    // URBs submitted so far.
    uint64_t Submitted() const { return m_nSubmitted; }

private:
    static gboolean OnIoctl(UMockdevIoctlBase* pHandler, UMockdevIoctlClient* pClient,
                            gpointer pSelf);
    bool Handle(UMockdevIoctlClient* pClient);
    // Runs the URB now and queues it for reaping.
    void Submit(UMockdevIoctlClient* pClient, UMockdevIoctlData* pArg);
    void Reap(UMockdevIoctlClient* pClient, UMockdevIoctlData* pArg);

    struct Done {
        UMockdevIoctlClient* pClient; // reaped only by the descriptor that submitted it
        UMockdevIoctlData* pUrb;      // owned reference
        unsigned long nClientAddress;
    };

    std::string m_kernelDriver;
    IUsbSimTarget& m_target;
    std::function<void(const std::string&)> m_log;
    UMockdevIoctlBase* m_pHandler;
    bool m_bAttached = false;
    mutable std::mutex m_mutex;
    std::deque<Done> m_done;
    std::vector<unsigned long> m_unknown; // ioctls logged as not served
    std::set<uint32_t> m_claimed;
    std::atomic<uint64_t> m_nSubmitted{0};
};
