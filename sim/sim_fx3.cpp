/*
 * Simulates the display's FX3 through two interfaces: the camera library and the USB access
 * library. Open hands out the fixed camera handle once, and only for index 0. While the camera is
 * open, GetUsbDeviceHandle returns m_hUsbHandedOut, and descriptor reads and control transfers
 * accept only that handle. Control transfers are counted in m_nTransfers and read or write m_flash
 * at an address built from wIndex and the high byte of wValue. One-shot faults are keyed to future
 * transfer numbers. Each call takes m_mutex and writes a wire-trace line, and each failure stores
 * a per-thread error code that GetLastError returns.
 */
#include "sim/sim_fx3.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The library keeps its failure code per calling thread, as the operating system does.
thread_local uint32_t t_dwLastError = 0;

constexpr uint32_t kErrorInvalidParameter = 87;

// A number as the trace writes it: lowercase hex, at least nWidth digits.
std::string Hex(uint64_t nValue, int nWidth = 1)
{
    char text[24];
    // For example, Hex(0x2a, 4) gives "002a"; a value wider than nWidth is never cut.
    std::snprintf(text, sizeof text, "%0*llx", nWidth, static_cast<unsigned long long>(nValue));
    return text;
}

void AppendEndpoint(std::vector<uint8_t>& out, uint8_t bAddress, uint8_t bAttributes,
                    uint16_t wMaxPacketSize, uint8_t bInterval, bool bSuperSpeed)
{
    // A standard USB endpoint descriptor: length 7, type 5, address, attributes, little-endian max
    // packet size, and interval.
    const uint8_t endpoint[] = {7,
                                5,
                                bAddress,
                                bAttributes,
                                static_cast<uint8_t>(wMaxPacketSize),
                                static_cast<uint8_t>(wMaxPacketSize >> 8),
                                bInterval};
    out.insert(out.end(), std::begin(endpoint), std::end(endpoint));
    if (bSuperSpeed) {
        // Every SuperSpeed endpoint is followed by its companion descriptor.
        const uint8_t companion[] = {6, 0x30, 0, 0, 0, 0};
        out.insert(out.end(), std::begin(companion), std::end(companion));
    }
}

} // namespace

CSimFx3::CSimFx3(CWireTrace* pTrace, EFx3LinkSpeed speed)
    : m_pTrace(pTrace), m_speed(speed), m_descriptor(ConfigurationDescriptorFor(speed)),
      m_flash(kFlashSize, 0xFF)
{}

uint16_t CSimFx3::MaxControlLength(EFx3LinkSpeed speed)
{
    return speed == EFx3LinkSpeed::Super ? kMaxControlLength : kMaxControlLengthBelowSuper;
}

std::vector<uint8_t> CSimFx3::ConfigurationDescriptorFor(EFx3LinkSpeed speed)
{
    const bool bSuper = speed == EFx3LinkSpeed::Super;
    // Bulk packet size: 1024 at SuperSpeed, 512 at High Speed, 64 at Full Speed.
    const uint16_t wBulk = bSuper ? 1024 : speed == EFx3LinkSpeed::High ? 512 : 64;
    // The status endpoint is an interrupt IN endpoint ahead of the video endpoint; at High
    // Speed and above its packets are as large as SuperSpeed bulk ones.
    const uint16_t wInterrupt = speed == EFx3LinkSpeed::Full ? 64 : 1024;

    std::vector<uint8_t> out = {
        9, 2, 0, 0, 1, 1,    0, 0x80, static_cast<uint8_t>(bSuper ? 112 : 250), // configuration
        9, 4, 0, 0, 3, 0xFF, 0, 0,    0,                                        // interface
    };
    AppendEndpoint(out, 0x01, 0x02, wBulk, 0, bSuper);      // bulk OUT: commands
    AppendEndpoint(out, 0x82, 0x03, wInterrupt, 4, bSuper); // interrupt IN: status
    AppendEndpoint(out, 0x83, 0x02, wBulk, 0, bSuper);      // bulk IN: video
    // Total length: 9 + 9 + 3 × (7 + 6) = 57 at SuperSpeed, and 9 + 9 + 3 × 7 = 39 below it.
    out[2] = static_cast<uint8_t>(out.size());
    out[3] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

void CSimFx3::Trace(std::string line)
{
    if (m_pTrace != nullptr)
        m_pTrace->Line(std::move(line));
}

bool CSimFx3::IsOurUsbHandle(UsbDeviceHandle hUsb) const
{
    // A handle matches only while the camera is open, so it stops working at Close even though its
    // value stays the same.
    return m_bOpen && IsValidUsbDeviceHandle(hUsb) && hUsb == m_hUsbHandedOut;
}

// Returns false so that callers can write "return Fail(...)".
bool CSimFx3::Fail(uint32_t dwError)
{
    t_dwLastError = dwError;
    return false;
}

CameraHandle CSimFx3::Open(uint32_t nIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refused while the camera is already open. It opens again only after Close with
    // kCameraHandle.
    const bool bOpened = nIndex == 0 && !m_bOpen;
    Trace("camera-open " + Hex(nIndex) + (bOpened ? "" : " refused"));
    if (!bOpened)
        return kCameraHandleInvalid;
    m_bOpen = true;
    return kCameraHandle;
}

void CSimFx3::Close(CameraHandle hCamera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Trace("camera-close");
    // A Close with any other handle leaves the camera open but is still traced.
    if (hCamera == kCameraHandle)
        m_bOpen = false;
}

bool CSimFx3::GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2,
                         uint16_t* pwInfo3, uint16_t* pwFX3FwVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool bAnswers = m_bOpen && hCamera == kCameraHandle && !m_bVersionFails;
    if (!bAnswers) {
        Trace("camera-version failed");
        return false;
    }
    Trace("camera-version " + Hex(m_wVersion[0], 4) + " " + Hex(m_wVersion[1], 4) + " " +
          Hex(m_wVersion[2], 4) + " " + Hex(m_wVersion[3], 4));
    // Null output pointers are skipped, so a caller can ask for just the words it needs.
    uint16_t* const out[4] = {pwInfo1, pwInfo2, pwInfo3, pwFX3FwVersion};
    for (int i = 0; i < 4; ++i) {
        if (out[i] != nullptr)
            *out[i] = m_wVersion[i];
    }
    return true;
}

UsbDeviceHandle CSimFx3::GetUsbDeviceHandle(CameraHandle hCamera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const UsbDeviceHandle hUsb =
        m_bOpen && hCamera == kCameraHandle ? m_hUsbHandedOut : kUsbDeviceHandleNone;
    Trace("camera-usb-handle " + Hex(hUsb));
    return hUsb;
}

bool CSimFx3::GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer,
                                         uint32_t nBufferSize, uint32_t* pnLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The handle check comes first, so a wrong handle reports kErrorInvalidHandle even while the
    // descriptor fault is set.
    if (!IsOurUsbHandle(hUsb)) {
        Trace("descriptor failed");
        return Fail(kErrorInvalidHandle);
    }
    if (m_bDescriptorFails || pBuffer == nullptr || pnLength == nullptr) {
        Trace("descriptor failed");
        return Fail(kErrorStall);
    }
    // The descriptor is cut to the buffer: a 9-byte buffer receives only the header, whose bytes 2
    // and 3 give the full length for a second read.
    const uint32_t nStored =
        static_cast<uint32_t>(std::min<size_t>(m_descriptor.size(), nBufferSize));
    std::copy_n(m_descriptor.begin(), nStored, pBuffer);
    *pnLength = nStored;
    Trace("descriptor " + Hex(nBufferSize, 4) + " " +
          CWireTrace::Hex(m_descriptor.data(), nStored));
    return true;
}

bool CSimFx3::VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                                   uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                                   uint8_t* pData, uint32_t* pnTransferred)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string line = "control " + Hex(bRequestType, 2) + " " + Hex(bRequest, 2) + " " +
                       Hex(wValue, 4) + " " + Hex(wIndex, 4) + " " + Hex(wLength, 4);
    if (!IsOurUsbHandle(hUsb)) {
        Trace(line + " failed " + Hex(kErrorInvalidHandle));
        return Fail(kErrorInvalidHandle);
    }
    if (wLength != 0 && pData == nullptr) {
        Trace(line + " failed " + Hex(kErrorInvalidParameter));
        return Fail(kErrorInvalidParameter);
    }

    // Bit 7 of the request type gives the data-stage direction: 0 means host to device.
    const bool bOut = (bRequestType & 0x80) == 0;
    // Example: wIndex 0x0123 and wValue 0x4581 address flash byte 0x012345. The low byte, 0x81, is
    // what the request check below requires.
    const uint32_t nAddress = (static_cast<uint32_t>(wIndex) << 8) | (wValue >> 8);
    // Counted and charged before any fault or validity check, so refused transfers also use up a
    // transfer number and clock time.
    ++m_nTransfers;
    if (m_pClock != nullptr)
        m_pClock->Advance(m_transferCost);

    // What went out is on the wire whether or not the device took it.
    if (bOut && wLength != 0)
        line += " " + CWireTrace::Hex(pData, wLength);

    // A stuck transfer wins over an injected failure at the same number, and it is cleared so that
    // it fires only once.
    if (m_nStuckAt != 0 && m_nTransfers == m_nStuckAt) {
        m_nStuckAt = 0;
        if (m_pClock != nullptr)
            m_pClock->Advance(kTransferTimeout);
        Trace(line + " timed out " + Hex(kErrorSemTimeout));
        return Fail(kErrorSemTimeout);
    }

    uint32_t dwError = 0;
    bool bFailed = false;
    // An injected failure wins over validation, and dwError may be 0. Otherwise the transfer needs
    // request 0x82, 0x81 in the low byte of wValue, a vendor request type, a length within the
    // link's limit, and a range inside the 16 MiB flash; at High Speed, wLength 2048 stalls. The
    // address sum cannot overflow, since nAddress is below 2^24.
    if (m_nFailAt != 0 && m_nTransfers == m_nFailAt) {
        bFailed = true;
        dwError = m_dwFailError;
        m_nFailAt = 0;
    } else if (bRequest != 0x82 || (wValue & 0xFF) != 0x81 ||
               (bRequestType != kUsbRequestTypeVendorOut &&
                bRequestType != kUsbRequestTypeVendorIn) ||
               wLength > MaxControlLength(m_speed) || nAddress + wLength > kFlashSize) {
        // The FX3 firmware stalls what it does not know, what does not fit its flash, and a
        // data stage larger than it buffers at the link's speed.
        bFailed = true;
        dwError = kErrorStall;
    }
    if (bFailed) {
        Trace(line + " failed " + Hex(dwError));
        return Fail(dwError);
    }

    uint16_t nMoved = wLength;
    if (m_nShortAt != 0 && m_nTransfers == m_nShortAt) {
        m_nShortAt = 0;
        // Half, rounded down: wLength 5 moves 2 bytes.
        nMoved = static_cast<uint16_t>(wLength / 2);
        line += " short " + Hex(nMoved, 4);
    }
    if (bOut) {
        std::copy_n(pData, nMoved, m_flash.begin() + nAddress);
        // A zero-length write leaves the written extent unchanged.
        if (nMoved != 0)
            m_nWrittenExtent = std::max(m_nWrittenExtent, nAddress + nMoved);
    } else {
        std::copy_n(m_flash.begin() + nAddress, nMoved, pData);
        if (nMoved != 0)
            line += " " + CWireTrace::Hex(pData, nMoved);
    }
    // pnTransferred may be null; the data is moved all the same.
    if (pnTransferred != nullptr)
        *pnTransferred = nMoved;
    Trace(std::move(line));
    return true;
}

uint32_t CSimFx3::GetLastError()
{
    return t_dwLastError;
}

void CSimFx3::SetLinkSpeed(EFx3LinkSpeed speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speed = speed;
    // The descriptor is rebuilt, which replaces any set with SetConfigurationDescriptor.
    m_descriptor = ConfigurationDescriptorFor(speed);
}

void CSimFx3::SetConfigurationDescriptor(std::vector<uint8_t> descriptor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_descriptor = std::move(descriptor);
}

void CSimFx3::SetDescriptorReadFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDescriptorFails = bFails;
}

void CSimFx3::SetVersionWords(uint16_t wInfo1, uint16_t wInfo2, uint16_t wInfo3,
                              uint16_t wFX3FwVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wVersion[0] = wInfo1;
    m_wVersion[1] = wInfo2;
    m_wVersion[2] = wInfo3;
    m_wVersion[3] = wFX3FwVersion;
}

void CSimFx3::SetVersionCallFails(bool bFails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bVersionFails = bFails;
}

void CSimFx3::SetUsbDeviceHandle(UsbDeviceHandle hUsb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hUsbHandedOut = hUsb;
}

void CSimFx3::FailTransfer(uint32_t nTransfer, uint32_t dwError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted from the current total: with 10 transfers done, FailTransfer(1) targets transfer 11,
    // the next one.
    m_nFailAt = nTransfer == 0 ? 0 : m_nTransfers + nTransfer;
    m_dwFailError = dwError;
}

void CSimFx3::StickTransfer(uint32_t nTransfer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nStuckAt = nTransfer == 0 ? 0 : m_nTransfers + nTransfer;
}

void CSimFx3::ShortenTransfer(uint32_t nTransfer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nShortAt = nTransfer == 0 ? 0 : m_nTransfers + nTransfer;
}

void CSimFx3::SetTransferCost(CVirtualClock* pClock, std::chrono::microseconds cost)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pClock = pClock;
    m_transferCost = cost;
}

bool CSimFx3::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
}

uint32_t CSimFx3::TransferCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nTransfers;
}

std::vector<uint8_t> CSimFx3::ReadFlash(uint32_t nAddress, uint32_t nCount) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nAddress >= kFlashSize)
        return {};
    // Clipped by subtraction, so a huge nCount cannot overflow; for example, nAddress kFlashSize -
    // 2 with nCount 10 returns 2 bytes.
    const uint32_t nEnd = nAddress + std::min(nCount, kFlashSize - nAddress);
    return std::vector<uint8_t>(m_flash.begin() + nAddress, m_flash.begin() + nEnd);
}

uint32_t CSimFx3::WrittenExtent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWrittenExtent;
}

void CSimFx3::LoadFlash(uint32_t nAddress, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nAddress >= kFlashSize)
        return;
    // Bytes that would land past the end of the flash are dropped; the address is not wrapped.
    const size_t n = std::min<size_t>(bytes.size(), kFlashSize - nAddress);
    std::copy_n(bytes.begin(), n, m_flash.begin() + nAddress);
}

bool ParseFx3LinkSpeed(const std::string& text, EFx3LinkSpeed& speed)
{
    static const struct {
        const char* name;
        EFx3LinkSpeed speed;
    } kSpeeds[] = {{"super", EFx3LinkSpeed::Super},
                   {"high", EFx3LinkSpeed::High},
                   {"full", EFx3LinkSpeed::Full}};
    // The match is exact and case-sensitive. On no match, speed is left untouched and false is
    // returned.
    for (const auto& entry : kSpeeds) {
        if (text == entry.name) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}
