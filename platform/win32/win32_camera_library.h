#pragma once

#include "platform/camera_library.h"
#include "platform/win32/win32_library_load.h"

#include <memory>
#include <mutex>

// The camera library StCamD.dll, loaded at first use and called by ordinal: 1 open, 2 close,
// 13 version words, 288 USB device handle. It is looked for where the system's loader finds it
// for a program that imports it, less the current folder and relative PATH entries: the system
// folder, the program's own folder, then the absolute folders of PATH, each by its full path.
// Its own imports come from its folder, the program's folder and the system folder; the USB
// access library beside the program, which such libraries import, is loaded first.
// Without the library, or with one that lacks any of the four ordinals, there is no camera:
// Open fails with all ones, GetVersion leaves the words as they were, GetUsbDeviceHandle
// hands out none. Nothing about a missing library is shown; IsAvailable tells the program and
// LoadFailure why. A library that is not there yet is looked for again at the next use.
class CWin32CameraLibrary final : public ICameraLibrary {
public:
    CWin32CameraLibrary();
    // The library by another file name, found by the same rules; for tests.
    explicit CWin32CameraLibrary(const wchar_t* pszLibraryName);
    ~CWin32CameraLibrary();
    CWin32CameraLibrary(const CWin32CameraLibrary&) = delete;
    CWin32CameraLibrary& operator=(const CWin32CameraLibrary&) = delete;

    // Loads the library unless it is loaded; whether it and its four entry points were found.
    // Once loaded, it stays for the life of the object.
    bool IsAvailable();
    // Why the last try to load it failed; kNone once it loaded.
    CWin32LibraryFailure LoadFailure();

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
    std::mutex m_mutex;
    std::unique_ptr<Library> m_pLibrary; // null: no library
    CWin32LibraryFailure m_failure;
    bool m_bProgramFolderAdded = false;
};
