#pragma once

#include <cstdint>
#include <string>

// The display's FX3 controller is reached below the camera library by the USB access
// library: one entry point reads the device's configuration descriptor, the other performs a
// control transfer. The FX3 flash writer (images/) and the device object (device/) call it;
// the device layer finds and loads it once per process through IUsbAccessLoader.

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
    // Called when a device object is made, to classify the link speed, and by the FX3 writer.
    // Copies the configuration descriptor (all of its subordinate descriptors) into pBuffer
    // and stores the number of bytes stored in *pnLength. False on failure.
    virtual bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer,
                                            uint32_t nBufferSize, uint32_t* pnLength) = 0;

    // Called by the FX3 writer for every chunk of the image it writes or reads back.
    // One control transfer. pData holds wLength bytes: read from for a host-to-device request,
    // filled for a device-to-host one. *pnTransferred receives the bytes moved. False on
    // failure; GetLastError then tells why.
    virtual bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                                      uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                                      uint8_t* pData, uint32_t* pnTransferred) = 0;

    // Called right after a failed request, on the same thread.
    // The calling thread's error code after the last failed call (a Windows error number);
    // 0 when the library left none.
    virtual uint32_t GetLastError() = 0;

protected:
    ~IUsbAccessLibrary() = default;
};

// What the operating system offers to find and load the USB access library. The Win32
// implementation loads StUSBD.dll by its full path; one without such a library may ignore the
// path and hand out its own entry points.
class IUsbAccessLoader {
public:
    // Called on every load attempt, first. Full path of the running executable; false when it
    // cannot be had.
    virtual bool GetExecutablePath(std::wstring& path) = 0;

    // Called with every path it checks: the longest path, terminator included, that the
    // platform handles; the executable's path and the library's path must each be shorter.
    // 260 unless the platform's loader takes longer paths.
    virtual size_t PathLimitChars() const { return 260; }

    // Called before the library is loaded: adds a directory to those in which the library's
    // own dependencies are searched for.
    virtual void AddLibraryDirectory(const std::wstring& directory) = 0;

    // Called until it first succeeds: loads the library at that full path and looks up both
    // entry points. Null when the library or either entry point is missing. What it returns
    // lives as long as the process: the library is never unloaded.
    virtual IUsbAccessLibrary* LoadAccessLibrary(const std::wstring& path) = 0;

protected:
    ~IUsbAccessLoader() = default;
};
