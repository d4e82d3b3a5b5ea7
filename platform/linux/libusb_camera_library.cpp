/*
 * Puts the camera library on libusb: the constructor makes a libusb context, Open searches the
 * device list for a device with the given vendor and product id and keeps its handle, and Close,
 * GetVersion, GetUsbDeviceHandle and DeviceOf act only when given that same handle. Every public
 * call takes m_mutex, so the one stored handle is read and changed under a single lock. At most
 * one device is open at a time, and the destructor closes it before ending the context.
 */
#include "platform/linux/libusb_camera_library.h"

#include <libusb.h>

CLibusbCameraLibrary::CLibusbCameraLibrary(uint16_t wVendorId, uint16_t wProductId)
    : m_wVendorId(wVendorId), m_wProductId(wProductId)
{
    // When init fails the context stays null, and each later Open returns kCameraHandleInvalid.
    if (libusb_init(&m_pContext) != LIBUSB_SUCCESS)
        m_pContext = nullptr;
}

CLibusbCameraLibrary::~CLibusbCameraLibrary()
{
    if (m_pHandle != nullptr)
        libusb_close(m_pHandle);
    if (m_pContext != nullptr)
        libusb_exit(m_pContext);
}

bool CLibusbCameraLibrary::IsOurs(CameraHandle hCamera) const
{
    return m_pHandle != nullptr && hCamera == static_cast<CameraHandle>(m_pHandle);
}

CameraHandle CLibusbCameraLibrary::Open(uint32_t nIndex)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // One display, opened once: a second open while it is open fails, as the program expects.
    if (m_pContext == nullptr || m_pHandle != nullptr)
        return kCameraHandleInvalid;

    libusb_device** ppList = nullptr;
    const ssize_t nDevices = libusb_get_device_list(m_pContext, &ppList);
    if (nDevices < 0)
        return kCameraHandleInvalid;
    uint32_t nMatch = 0;
    for (ssize_t i = 0; i < nDevices && m_pHandle == nullptr; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(ppList[i], &descriptor) != LIBUSB_SUCCESS ||
            descriptor.idVendor != m_wVendorId || descriptor.idProduct != m_wProductId)
            continue;
        // nMatch counts matching devices only, and its old value is compared: with nIndex 1 the
        // first match sees 0 and is skipped, and the second sees 1 and is opened. A failed open
        // leaves the handle null, and every later match has a count above nIndex, so Open fails.
        if (nMatch++ == nIndex && libusb_open(ppList[i], &m_pHandle) != LIBUSB_SUCCESS)
            m_pHandle = nullptr;
    }
    // The list's references are dropped here; the opened handle keeps its device, because
    // libusb_open takes a reference of its own.
    libusb_free_device_list(ppList, 1);
    return m_pHandle != nullptr ? static_cast<CameraHandle>(m_pHandle) : kCameraHandleInvalid;
}

void CLibusbCameraLibrary::Close(CameraHandle hCamera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!IsOurs(hCamera))
        return;
    libusb_close(m_pHandle);
    m_pHandle = nullptr;
}

bool CLibusbCameraLibrary::GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2,
                                      uint16_t* pwInfo3, uint16_t* pwFX3FwVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!IsOurs(hCamera))
        return false;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(libusb_get_device(m_pHandle), &descriptor) != LIBUSB_SUCCESS)
        return false;
    // The four words go out in the order idVendor, idProduct, bcdUSB, bcdDevice. Any null pointer
    // simply skips its word.
    const uint16_t words[4] = {descriptor.idVendor, descriptor.idProduct, descriptor.bcdUSB,
                               descriptor.bcdDevice};
    uint16_t* const out[4] = {pwInfo1, pwInfo2, pwInfo3, pwFX3FwVersion};
    for (int i = 0; i < 4; ++i) {
        if (out[i] != nullptr)
            *out[i] = words[i];
    }
    return true;
}

UsbDeviceHandle CLibusbCameraLibrary::GetUsbDeviceHandle(CameraHandle hCamera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return IsOurs(hCamera) ? reinterpret_cast<UsbDeviceHandle>(m_pHandle) : kUsbDeviceHandleNone;
}

libusb_device_handle* CLibusbCameraLibrary::DeviceOf(UsbDeviceHandle hUsb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // hUsb is a UsbDeviceHandle, not a CameraHandle, so it is checked against the stored pointer
    // here instead of through IsOurs.
    return m_pHandle != nullptr && hUsb == reinterpret_cast<UsbDeviceHandle>(m_pHandle) ? m_pHandle
                                                                                        : nullptr;
}
