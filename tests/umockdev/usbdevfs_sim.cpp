/*
 * Serves the usbdevfs ioctls that arrive on one umockdev device node. The constructor hooks Handle
 * to a umockdev ioctl handler attached to the node, and each request is answered with
 * umockdev_ioctl_client_complete. Interface claims are kept in m_claimed under m_mutex and passed
 * to the target; GETDRIVER reports those interfaces as usbfs's. A submitted URB runs at once
 * against the target, its status and actual length are written into the client's URB, and a
 * reference to it waits in m_done until REAPURB from the same client hands it back. Requests that
 * are not known and arguments that cannot be read are logged and failed with ENOTTY or EFAULT.
 */
#include "tests/umockdev/usbdevfs_sim.h"

#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

namespace {

// What a kernel of today offers; without DISCONNECT_CLAIM's flag libusb would detach the
// kernel driver in two steps, which is served too.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// Formats a number for the log as "0x" followed by lowercase hex, e.g. 4 gives "0x4"; 32 bytes
// hold any 64-bit value with its prefix.
std::string Hex(unsigned long n)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", n);
    return text;
}

// The ioctl's argument as the structure it points to, copied from the client; null when the
// client's memory cannot be read.
UMockdevIoctlData* Resolve(UMockdevIoctlData* pData, size_t nOffset, size_t nSize)
{
    // The error is freed and dropped; callers turn the null result into EFAULT, directly or
    // through the shared path at the end of Handle.
    GError* pError = nullptr;
    UMockdevIoctlData* pResolved = umockdev_ioctl_data_resolve(pData, nOffset, nSize, &pError);
    if (pError != nullptr)
        g_error_free(pError);
    return pResolved;
}

// Writes the value's bytes at nOffset of the resolved copy, which reaches the client's memory when
// the ioctl completes; the const_cast only satisfies the API's pointer type, and the value is
// read, not changed.
template <typename T> void Store(UMockdevIoctlData* pData, size_t nOffset, const T& value)
{
    umockdev_ioctl_data_update(pData, nOffset, reinterpret_cast<guint8*>(const_cast<T*>(&value)),
                               sizeof(T));
}

} // namespace

CUsbdevfsSim::CUsbdevfsSim(UMockdevTestbed* pTestbed, const std::string& devnode,
                           std::string kernelDriver, IUsbSimTarget& target,
                           std::function<void(const std::string&)> log)
    : m_kernelDriver(std::move(kernelDriver)), m_target(target), m_log(std::move(log)),
      m_pHandler(umockdev_ioctl_base_new())
{
    // The object itself is the signal's user data, which OnIoctl casts back; a failed attach is
    // logged and leaves Attached() false.
    g_signal_connect(m_pHandler, "handle-ioctl", G_CALLBACK(&CUsbdevfsSim::OnIoctl), this);
    GError* pError = nullptr;
    m_bAttached = umockdev_testbed_attach_ioctl(pTestbed, devnode.c_str(), m_pHandler, &pError);
    if (pError != nullptr) {
        m_log("cannot attach to " + devnode + ": " + pError->message);
        g_error_free(pError);
    }
}

// Disconnecting before the unref keeps a late signal from reaching a destroyed object; URBs that
// were never reaped still hold the reference taken in Submit and are released here.
CUsbdevfsSim::~CUsbdevfsSim()
{
    // The testbed, gone before this, has stopped the worker that called the handler.
    g_signal_handlers_disconnect_by_data(m_pHandler, this);
    g_object_unref(m_pHandler);
    for (const Done& done : m_done)
        g_object_unref(done.pUrb);
}

gboolean CUsbdevfsSim::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* pClient, gpointer pSelf)
{
    // Handle returns true on every path, so umockdev sees each request on this node as handled
    // here.
    return static_cast<CUsbdevfsSim*>(pSelf)->Handle(pClient) ? TRUE : FALSE;
}

bool CUsbdevfsSim::Handle(UMockdevIoctlClient* pClient)
{
    const unsigned long nRequest = umockdev_ioctl_client_get_request(pClient);
    UMockdevIoctlData* pArg = umockdev_ioctl_client_get_arg(pClient);

    // A case whose argument cannot be resolved breaks out of the switch to the EFAULT completion
    // at the end; every other case completes and returns.
    switch (nRequest) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* pCaps = Resolve(pArg, 0, sizeof(uint32_t));
        if (pCaps == nullptr)
            break;
        Store(pCaps, 0, kCapabilities);
        umockdev_ioctl_client_complete(pClient, 0, 0);
        return true;
    }
    // The set makes a repeated claim change nothing, and releasing an interface that was never
    // claimed is a no-op; the target is told after the lock is dropped.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* pInterface = Resolve(pArg, 0, sizeof(unsigned int));
        if (pInterface == nullptr)
            break;
        unsigned int nInterface = 0;
        std::memcpy(&nInterface, pInterface->data, sizeof nInterface);
        const bool bClaim = nRequest == USBDEVFS_CLAIMINTERFACE;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (bClaim)
                m_claimed.insert(nInterface);
            else
                m_claimed.erase(nInterface);
        }
        m_target.Claimed(nInterface, bClaim);
        umockdev_ioctl_client_complete(pClient, 0, 0);
        return true;
    }
    // Detach and claim in one request: only the claim is recorded, and the struct's flags and
    // driver name are not looked at.
    case USBDEVFS_DISCONNECT_CLAIM: {
        UMockdevIoctlData* pClaim = Resolve(pArg, 0, sizeof(usbdevfs_disconnect_claim));
        if (pClaim == nullptr)
            break;
        usbdevfs_disconnect_claim claim{};
        std::memcpy(&claim, pClaim->data, sizeof claim);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_claimed.insert(claim.interface);
        }
        m_target.Claimed(claim.interface, true);
        umockdev_ioctl_client_complete(pClient, 0, 0);
        return true;
    }
    case USBDEVFS_GETDRIVER: {
        // Asked before a kernel driver is detached: a claimed interface is usbfs's, the others
        // the device's kernel driver's, if it has one.
        UMockdevIoctlData* pDriver = Resolve(pArg, 0, sizeof(usbdevfs_getdriver));
        if (pDriver == nullptr)
            break;
        usbdevfs_getdriver driver{};
        std::memcpy(&driver, pDriver->data, sizeof driver);
        bool bClaimed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            bClaimed = m_claimed.count(driver.interface) != 0;
        }
        // ENODATA is how usbdevfs says no driver is bound, which is the answer for an unclaimed
        // interface when the node was built with no kernel driver.
        if (!bClaimed && m_kernelDriver.empty()) {
            umockdev_ioctl_client_complete(pClient, -1, ENODATA);
            return true;
        }
        // snprintf cuts the name to the field's size and always ends it with a NUL.
        std::snprintf(driver.driver, sizeof driver.driver, "%s",
                      bClaimed ? "usbfs" : m_kernelDriver.c_str());
        Store(pDriver, 0, driver);
        umockdev_ioctl_client_complete(pClient, 0, 0);
        return true;
    }
    case USBDEVFS_IOCTL: {
        // The driver's unbinding and binding of an interface (libusb's detach and attach).
        UMockdevIoctlData* pIoctl = Resolve(pArg, 0, sizeof(usbdevfs_ioctl));
        if (pIoctl == nullptr)
            break;
        usbdevfs_ioctl command{};
        std::memcpy(&command, pIoctl->data, sizeof command);
        // Unbinding and binding succeed without touching m_claimed, so GETDRIVER's answer depends
        // only on claims and the kernel driver name.
        if (command.ioctl_code != static_cast<int>(USBDEVFS_DISCONNECT) &&
            command.ioctl_code != static_cast<int>(USBDEVFS_CONNECT)) {
            m_log("usbdevfs: USBDEVFS_IOCTL with code " + Hex(command.ioctl_code) + " not served");
            umockdev_ioctl_client_complete(pClient, -1, ENOTTY);
            return true;
        }
        umockdev_ioctl_client_complete(pClient, 0, 0);
        return true;
    }
    // These succeed without reaching the target.
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
        umockdev_ioctl_client_complete(pClient, 0, 0);
        return true;
    case USBDEVFS_SUBMITURB:
        Submit(pClient, pArg);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        Reap(pClient, pArg);
        return true;
    case USBDEVFS_DISCARDURB:
        // Every URB is done as it is submitted: there is never one to take back.
        umockdev_ioctl_client_complete(pClient, -1, EINVAL);
        return true;
    // m_unknown makes each unknown request number logged once; later calls with the same number
    // only fail with ENOTTY. _IOC_TYPE and _IOC_NR split the number into the fields shown in the
    // log line.
    default: {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool bSeen = false;
        for (unsigned long n : m_unknown)
            bSeen = bSeen || n == nRequest;
        if (!bSeen) {
            m_unknown.push_back(nRequest);
            m_log("usbdevfs: ioctl " + Hex(nRequest) + " (" + Hex(_IOC_TYPE(nRequest)) + ", " +
                  std::to_string(_IOC_NR(nRequest)) + ") not served");
        }
        umockdev_ioctl_client_complete(pClient, -1, ENOTTY);
        return true;
    }
    }
    // Reached only through a break, when a case could not read its argument.
    m_log("usbdevfs: the argument of ioctl " + Hex(nRequest) + " could not be read");
    umockdev_ioctl_client_complete(pClient, -1, EFAULT);
    return true;
}

void CUsbdevfsSim::Submit(UMockdevIoctlClient* pClient, UMockdevIoctlData* pArg)
{
    UMockdevIoctlData* pUrb = Resolve(pArg, 0, sizeof(usbdevfs_urb));
    if (pUrb == nullptr) {
        umockdev_ioctl_client_complete(pClient, -1, EFAULT);
        return;
    }
    // Counted before any check, so a URB rejected below still counts toward Submitted(), which the
    // tests poll to time their changes.
    ++m_nSubmitted;
    usbdevfs_urb urb{};
    std::memcpy(&urb, pUrb->data, sizeof urb);
    // A negative length is refused before the cast to size_t, where it would become a huge size.
    if (urb.buffer_length < 0) {
        umockdev_ioctl_client_complete(pClient, -1, EINVAL);
        return;
    }
    const size_t nLength = static_cast<size_t>(urb.buffer_length);
    const bool bBulk =
        urb.type == USBDEVFS_URB_TYPE_BULK || urb.type == USBDEVFS_URB_TYPE_INTERRUPT;
    // Bit 7 of the endpoint address marks an IN endpoint, e.g. 0x81 is IN and 0x02 is OUT.
    const bool bBulkIn = bBulk && (urb.endpoint & 0x80) != 0;
    // A buffer is copied from the client when resolved and back when the ioctl completes: an
    // IN transfer's buffer is resolved only as far as the answer fills it, as most of them
    // carry a few bytes in a buffer of many kilobytes.
    UMockdevIoctlData* pBuffer = nullptr;
    // Control buffers are resolved whole because they start with the 8-byte setup packet, which
    // must be read even for an IN stage.
    if (nLength != 0 && !bBulkIn) {
        pBuffer = Resolve(pUrb, offsetof(usbdevfs_urb, buffer), nLength);
        if (pBuffer == nullptr) {
            umockdev_ioctl_client_complete(pClient, -1, EFAULT);
            return;
        }
    }

    int nStatus = 0;
    int nActual = 0;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        // The setup packet's bytes 2 to 7 hold little-endian wValue, wIndex and wLength; e.g.
        // bytes 6 and 7 of 0x40 and 0x00 give wLength 64, which needs a buffer_length of at least
        // 72.
        if (nLength < 8) {
            umockdev_ioctl_client_complete(pClient, -1, EINVAL);
            return;
        }
        const uint8_t* pSetup = pBuffer->data;
        const uint16_t wValue = static_cast<uint16_t>(pSetup[2] | (pSetup[3] << 8));
        const uint16_t wIndex = static_cast<uint16_t>(pSetup[4] | (pSetup[5] << 8));
        const uint16_t wLength = static_cast<uint16_t>(pSetup[6] | (pSetup[7] << 8));
        if (wLength > nLength - 8) {
            umockdev_ioctl_client_complete(pClient, -1, EINVAL);
            return;
        }
        const bool bIn = (pSetup[0] & 0x80) != 0;
        std::vector<uint8_t> data(wLength);
        if (!bIn && wLength != 0)
            std::memcpy(data.data(), pSetup + 8, wLength);
        const int n = m_target.Control(pSetup[0], pSetup[1], wValue, wIndex, data);
        // A stall is reported in the URB's status while the submit itself succeeds, so the client
        // sees the failure when it reaps.
        if (n < 0) {
            nStatus = -EPIPE;
        } else {
            // The reply is clipped to wLength and written after the setup packet, at offset 8 of
            // the buffer.
            nActual = std::min<int>(n, wLength);
            if (bIn && nActual > 0)
                umockdev_ioctl_data_update(pBuffer, 8, data.data(), nActual);
        }
    } else if (bBulk) {
        std::vector<uint8_t> data(nLength);
        if (!bBulkIn && nLength != 0)
            std::memcpy(data.data(), pBuffer->data, nLength);
        if (!m_target.Bulk(urb.endpoint, data)) {
            nStatus = -EPIPE;
        } else if (bBulkIn) {
            // The target may shrink data to what came; e.g. a 512-byte URB answered with 2 bytes
            // resolves and copies back only those 2.
            nActual = static_cast<int>(std::min(data.size(), nLength));
            if (nActual > 0) {
                pBuffer = Resolve(pUrb, offsetof(usbdevfs_urb, buffer), nActual);
                if (pBuffer == nullptr) {
                    umockdev_ioctl_client_complete(pClient, -1, EFAULT);
                    return;
                }
                umockdev_ioctl_data_update(pBuffer, 0, data.data(), nActual);
            }
        } else {
            // An OUT transfer reports its whole buffer as sent.
            nActual = static_cast<int>(nLength);
        }
    } else {
        m_log("usbdevfs: URB of type " + std::to_string(urb.type) + " not served");
        umockdev_ioctl_client_complete(pClient, -1, EINVAL);
        return;
    }
    Store(pUrb, offsetof(usbdevfs_urb, status), nStatus);
    Store(pUrb, offsetof(usbdevfs_urb, actual_length), nActual);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The extra reference keeps the URB's resolved copy alive after this ioctl completes,
        // until Reap hands it back or the destructor drops it.
        m_done.push_back(
            Done{pClient, static_cast<UMockdevIoctlData*>(g_object_ref(pUrb)), pUrb->client_addr});
    }
    umockdev_ioctl_client_complete(pClient, 0, 0);
}

void CUsbdevfsSim::Reap(UMockdevIoctlClient* pClient, UMockdevIoctlData* pArg)
{
    UMockdevIoctlData* pUrb = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first match is the earliest queued URB of this client, so each client reaps in
        // submission order. A successful submit has already queued its URB, so EAGAIN below means
        // nothing is pending, for the blocking reap as well as the non-blocking one.
        for (auto it = m_done.begin(); it != m_done.end(); ++it) {
            if (it->pClient == pClient) {
                pUrb = it->pUrb;
                m_done.erase(it);
                break;
            }
        }
    }
    if (pUrb == nullptr) {
        umockdev_ioctl_client_complete(pClient, -1, EAGAIN);
        return;
    }
    // The argument is the client's pointer slot that receives the URB's address.
    UMockdevIoctlData* pWhere = Resolve(pArg, 0, sizeof(void*));
    if (pWhere == nullptr) {
        g_object_unref(pUrb);
        umockdev_ioctl_client_complete(pClient, -1, EFAULT);
        return;
    }
    // The client gets back its own URB's address, with what the transfer filled in.
    umockdev_ioctl_data_set_ptr(pWhere, 0, pUrb);
    // The reference taken in Submit is dropped once the pointer is set, as it is on the EFAULT
    // path above.
    g_object_unref(pUrb);
    umockdev_ioctl_client_complete(pClient, 0, 0);
}
