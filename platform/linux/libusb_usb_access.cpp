/*
 * Maps the USB access library onto libusb, working on the device that the camera library has open.
 * Each entry point first turns its handle into the libusb handle through DeviceOf and refuses one
 * that is not known. On failure it stores a Windows error number in a per-thread slot and returns
 * false, and GetLastError reads that slot back. The file also turns libusb codes into those
 * numbers and reads the executable path from /proc/self/exe.
 */
#include "platform/linux/libusb_usb_access.h"

#include <algorithm>
#include <climits>
#include <libusb.h>
#include <unistd.h>

namespace {

// Each thread sees only the failures of its own calls. A success does not reset the slot, so its
// value is meaningful only after a call has returned false.
thread_local uint32_t t_dwLastError = 0;

constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorWriteFault = 29;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorSemTimeout = 121;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorIoDevice = 1117;
constexpr uint32_t kErrorDeviceNotConnected = 1167;

// Records the error and returns false, so that a failure path can be written as one return
// statement.
bool Fail(uint32_t dwError)
{
    t_dwLastError = dwError;
    return false;
}

} // namespace

uint32_t WinErrorFromLibusb(int nLibusbError)
{
    switch (nLibusbError) {
    case LIBUSB_ERROR_ACCESS:
        return kErrorAccessDenied;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return kErrorDeviceNotConnected;
    case LIBUSB_ERROR_TIMEOUT:
        return kErrorSemTimeout;
    case LIBUSB_ERROR_NO_MEM:
        return kErrorNotEnoughMemory;
    case LIBUSB_ERROR_INVALID_PARAM:
        return kErrorInvalidParameter;
    case LIBUSB_ERROR_BUSY:
        return kErrorBusy;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW:
        return kErrorIoDevice;
    default: // a stalled request among them
        return kErrorGenFailure;
    }
}

uint32_t ControlTransferError(int nResult, uint8_t bRequestType, uint16_t wLength)
{
    if (nResult < 0)
        return WinErrorFromLibusb(nResult);
    // libusb counts a control transfer that moved less than its data stage as done. Data
    // that did not all go out is a failed write; a device may answer a read with less, which
    // the caller sees in the count.
    const bool bOut = (bRequestType & 0x80) == 0;
    // The top bit of bRequestType gives the direction. For example, an OUT request with wLength 8
    // that moves 6 bytes gives 29, while an IN request that returns 6 of 8 gives 0 and reports 6
    // as the count.
    if (bOut && static_cast<uint32_t>(nResult) != wLength)
        return kErrorWriteFault;
    return 0;
}

bool CLibusbUsbAccess::GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer,
                                                  uint32_t nBufferSize, uint32_t* pnLength)
{
    libusb_device_handle* pHandle = m_camera.DeviceOf(hUsb);
    if (pHandle == nullptr)
        return Fail(kErrorInvalidHandle);
    if (pBuffer == nullptr || pnLength == nullptr)
        return Fail(kErrorInvalidParameter);
    // The raw descriptor with everything below it, as the device sends it for the active link.
    const int nLength =
        libusb_get_descriptor(pHandle, LIBUSB_DT_CONFIG, 0, pBuffer,
                              static_cast<int>(std::min<uint32_t>(nBufferSize, 0xFFFF)));
    // A negative result is a libusb error. Otherwise it is the number of bytes read, which is at
    // most the buffer size capped at 0xFFFF, the largest value a descriptor request's 16-bit
    // length can ask for.
    if (nLength < 0)
        return Fail(WinErrorFromLibusb(nLength));
    *pnLength = static_cast<uint32_t>(nLength);
    return true;
}

bool CLibusbUsbAccess::VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType,
                                            uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                            uint16_t wLength, uint8_t* pData,
                                            uint32_t* pnTransferred)
{
    libusb_device_handle* pHandle = m_camera.DeviceOf(hUsb);
    if (pHandle == nullptr)
        return Fail(kErrorInvalidHandle);
    // A request with no data stage may pass null data.
    if (wLength != 0 && pData == nullptr)
        return Fail(kErrorInvalidParameter);
    const int nResult = libusb_control_transfer(pHandle, bRequestType, bRequest, wValue, wIndex,
                                                pData, wLength, kTransferTimeoutMs);
    // The count is optional, and a transfer that fails reports 0 bytes.
    if (pnTransferred != nullptr)
        *pnTransferred = nResult < 0 ? 0 : static_cast<uint32_t>(nResult);
    const uint32_t dwError = ControlTransferError(nResult, bRequestType, wLength);
    return dwError == 0 ? true : Fail(dwError);
}

uint32_t CLibusbUsbAccess::GetLastError()
{
    return t_dwLastError;
}

size_t CLibusbUsbAccess::PathLimitChars() const
{
    return PATH_MAX;
}

bool CLibusbUsbAccess::GetExecutablePath(std::wstring& path)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, and a result that fills the whole buffer may be cut
    // short, so that case is refused.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return false;
    // Linux paths are bytes; wide characters only carry them through the portable checks.
    path.clear();
    // Each byte is widened as an unsigned char, so bytes above 0x7F become the values 128 to 255
    // instead of negative ones.
    for (ssize_t i = 0; i < n; ++i)
        path.push_back(static_cast<unsigned char>(buffer[i]));
    return true;
}
