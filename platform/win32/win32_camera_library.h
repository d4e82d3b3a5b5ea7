#pragma once

#include "platform/camera_library.h"

#include <memory>
#include <mutex>

// The camera library StCamD.dll, loaded at first use and called by ordinal: 1 open, 2 close,
// 13 version words, 288 USB device handle. It is looked for in the system folder first and then
// by the full path of the program's own folder, never in the current folder or along PATH.
// Without the library, or with one that lacks any of the four ordinals, there is no camera:
// Open fails with all ones, GetVersion leaves the words as they were, GetUsbDeviceHandle
// hands out none. Nothing about a missing library is shown; IsAvailable tells the program.
class CWin32CameraLibrary final : public ICameraLibrary {
public:
    CWin32CameraLibrary();
    // The library by another file name, found by the same rules; for tests.
    explicit CWin32CameraLibrary(const wchar_t* pszLibraryName);
    ~CWin32CameraLibrary();
    CWin32CameraLibrary(const CWin32CameraLibrary&) = delete;
    CWin32CameraLibrary& operator=(const CWin32CameraLibrary&) = delete;

    // Loads the library if that has not been tried yet; whether it and its four entry points
    // were found. The outcome of the first try stands for the life of the object.
    bool IsAvailable();

    CameraHandle Open(uint32_t nIndex) override;
    void Close(CameraHandle hCamera) override;
    bool GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2, uint16_t* pwInfo3,
                    uint16_t* pwFX3FwVersion) override;
    UsbDeviceHandle GetUsbDeviceHandle(CameraHandle hCamera) override;

private:
    struct Library;
    // The loaded library, or null; loads it on the first call.
    Library* Loaded();

    const wchar_t* m_pszLibraryName;
    std::once_flag m_loadOnce;
    std::unique_ptr<Library> m_pLibrary; // null: no library
};
