#pragma once

#include "platform/usb_access_library.h"
#include "platform/win32/win32_library_load.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

// Finds and loads the USB access library StUSBD.dll for the device layer: the program's own
// path from GetModuleFileNameW, the library's folder added to the folders its dependencies are
// searched in (AddDllDirectory), the library loaded by its full path with
// LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 (0xC00) and its two entry points
// found by name. A library that loaded with both entry points is never unloaded: its entry
// points serve for the rest of the process. The loader must live as long as what LoadAccessLibrary
// returned is used.
class CWin32UsbAccessLoader final : public IUsbAccessLoader {
public:
    CWin32UsbAccessLoader();
    ~CWin32UsbAccessLoader();
    CWin32UsbAccessLoader(const CWin32UsbAccessLoader&) = delete;
    CWin32UsbAccessLoader& operator=(const CWin32UsbAccessLoader&) = delete;

    bool GetExecutablePath(std::wstring& path) override;
    void AddLibraryDirectory(const std::wstring& directory) override;
    IUsbAccessLibrary* LoadAccessLibrary(const std::wstring& path) override;

    // Why the last LoadAccessLibrary failed; kNone once the library loaded.
    CWin32LibraryFailure LoadFailure();

private:
    class CLibrary;

    std::mutex m_mutex;
    std::set<std::wstring> m_addedDirectories; // each is added once, however often asked
    std::unique_ptr<CLibrary> m_pLibrary;      // the loaded library, once it loaded whole
    CWin32LibraryFailure m_failure;
};
