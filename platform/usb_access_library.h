#pragma once

#include <cstdint>

// The display's FX3 controller is reached below the camera library by the USB access
// library: one entry point reads the device's configuration descriptor, the other performs a
// control transfer. Both the FX3 flash writer (here) and the device object (device/) use it,
// so the boundary sits at the lower of the two layers. Loading the library is the device
// layer's business (device/usb_access.h).

// USB device handle as the camera library hands it out; pointer-sized and opaque.
using UsbDeviceHandle = std::uintptr_t;
inline constexpr UsbDeviceHandle kUsbDeviceHandleNone = 0;
inline constexpr UsbDeviceHandle kUsbDeviceHandleInvalid = ~UsbDeviceHandle{0};

// Both 0 and all ones mean that the camera interface has no USB device behind it.
inline constexpr bool IsValidUsbDeviceHandle(UsbDeviceHandle hUsb)
{
    return hUsb != kUsbDeviceHandleNone && hUsb != kUsbDeviceHandleInvalid;
}

// bmRequestType values of the FX3 flash requests: vendor, device recipient.
inline constexpr uint8_t kUsbRequestTypeVendorOut = 0x40;
inline constexpr uint8_t kUsbRequestTypeVendorIn = 0xC0;

// The configuration descriptor is always read into a buffer of this size.
inline constexpr uint32_t kConfigDescriptorBufferSize = 1024;

// The two entry points of the USB access library, with the argument order and results the
// program relies on, and the failure code that the calling thread reads after a failed
// request. Implementations: the real library (platform/), the simulated FX3 (sim/).
class IUsbAccessLibrary {
public:
    // Copies the configuration descriptor (all of its subordinate descriptors) into pBuffer
    // and stores the number of bytes stored in *pnLength. False on failure.
    virtual bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer,
                                            uint32_t nBufferSize, uint32_t* pnLength) = 0;

    // One control transfer. pData holds wLength bytes: read from for a host-to-device request,
    // filled for a device-to-host one. *pnTransferred receives the bytes moved. False on
    // failure; GetLastError then tells why.
    virtual bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                                      uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                                      uint8_t* pData, uint32_t* pnTransferred) = 0;

    // The calling thread's error code after the last failed call (a Windows error number);
    // 0 when the library left none.
    virtual uint32_t GetLastError() = 0;

protected:
    ~IUsbAccessLibrary() = default;
};

// Speed class of the link, taken from the packet size of the first bulk IN endpoint.
inline constexpr uint32_t kUsbSpeedClassFull = 0;  // also: not classified
inline constexpr uint32_t kUsbSpeedClassHigh = 1;  // also: a descriptor shorter than 10 bytes
inline constexpr uint32_t kUsbSpeedClassSuper = 2; // USB 3.0

// Classifies an already read configuration descriptor of nLength stored bytes. Never reads a
// byte at or beyond nLength, whatever the descriptor's own length bytes claim.
uint32_t ClassifyConfigurationDescriptor(const uint8_t* pDescriptor, uint32_t nLength);

// Reads the configuration descriptor of hUsb and classifies it; 0 when it cannot be read.
uint32_t GetUsbSpeedClass(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb);

// Chunk size of control transfers on hUsb: 4096 on SuperSpeed, otherwise 1024 for large
// transfers (writing) and 64 for small ones (reading).
uint32_t GetMaxTransferSize(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb, uint8_t bLarge);
