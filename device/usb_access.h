#pragma once

#include "images/usb_access.h"

#include <atomic>
#include <cstddef>
#include <string>

// Windows handles paths in buffers of this many wide characters, terminator included.
inline constexpr size_t kMaxLibraryPathChars = 260;
inline constexpr wchar_t kUsbAccessLibraryFileName[] = L"StUSBD.dll";

// What the operating system offers to find and load the USB access library. The Win32
// implementation loads StUSBD.dll by its full path; one without such a library may ignore the
// path and hand out its own entry points.
class IUsbAccessLoader {
public:
    // Full path of the running executable; false when it cannot be had.
    virtual bool GetExecutablePath(std::wstring& path) = 0;

    // The longest path, terminator included, that the platform handles: the executable's path
    // and the library's path must each be shorter.
    virtual size_t PathLimitChars() const { return kMaxLibraryPathChars; }

    // Adds a directory to those in which the library's own dependencies are searched for.
    virtual void AddLibraryDirectory(const std::wstring& directory) = 0;

    // Loads the library at that full path and looks up both entry points. Null when the
    // library or either entry point is missing. What it returns lives as long as the process:
    // the library is never unloaded.
    virtual IUsbAccessLibrary* LoadLibrary(const std::wstring& path) = 0;

protected:
    ~IUsbAccessLoader() = default;
};

// The process-wide entry-point slots of the USB access library: set together, once, by the
// first successful load on the dialog's thread before any worker exists, and never cleared,
// so that the worker may call through them without locking. Until they are set every call
// fails.
class CUsbAccessLibrary final : public IUsbAccessLibrary {
public:
    explicit CUsbAccessLibrary(IUsbAccessLoader& loader) : m_loader(loader) {}
    CUsbAccessLibrary(const CUsbAccessLibrary&) = delete;
    CUsbAccessLibrary& operator=(const CUsbAccessLibrary&) = delete;

    // True when both entry points are known. The path is worked out on every call; the
    // library is loaded only while the slots are empty.
    bool Load();
    bool IsLoaded() const { return m_pLibrary.load() != nullptr; }

    bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override;
    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override;
    uint32_t GetLastError() override;

private:
    IUsbAccessLoader& m_loader;
    std::atomic<IUsbAccessLibrary*> m_pLibrary{nullptr};
};

// Makes sure the USB access library is loaded from the executable's directory and both of its
// entry points are known. Returns true when they are.
bool LoadUsbAccessLibrary(CUsbAccessLibrary& library);
