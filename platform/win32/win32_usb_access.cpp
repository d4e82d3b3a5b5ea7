#include "platform/win32/win32_usb_access.h"

#include "platform/win32/win32_entry_points.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_module_path.h"

#include <windows.h>

namespace {

// Only the folders added with AddDllDirectory and the system folder are searched for the
// library's own dependencies.
constexpr DWORD kLoadFlags = LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
static_assert(kLoadFlags == 0xC00);

// The error of the calling thread's last failed request, read at once after it failed: what
// the caller does before it asks (a progress report, a lock) may overwrite the system's own.
thread_local uint32_t t_dwLastRequestError = 0;

} // namespace

class CWin32UsbAccessLoader::CLibrary final : public IUsbAccessLibrary {
public:
    CLibrary(StUsbGetConfigurationDescriptor getDescriptor, StUsbVendorOrClassRequest request)
        : m_getDescriptor(getDescriptor), m_request(request)
    {}

    bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override
    {
        if (pnLength == nullptr || (pBuffer == nullptr && nBufferSize != 0))
            return false;
        DWORD nLength = 0;
        const BOOL bOk =
            m_getDescriptor(reinterpret_cast<HANDLE>(hUsb), pBuffer, nBufferSize, &nLength);
        // A length beyond the buffer is not believed: nothing past it is the caller's.
        *pnLength = nLength > nBufferSize ? nBufferSize : static_cast<uint32_t>(nLength);
        return bOk != FALSE;
    }

    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override
    {
        DWORD nTransferred = 0;
        const BOOL bOk = m_request(reinterpret_cast<HANDLE>(hUsb), bRequestType, bRequest, wValue,
                                   wIndex, wLength, pData, &nTransferred);
        if (!bOk)
            t_dwLastRequestError = static_cast<uint32_t>(::GetLastError());
        if (pnTransferred != nullptr)
            *pnTransferred = nTransferred > wLength ? wLength : static_cast<uint32_t>(nTransferred);
        return bOk != FALSE;
    }

    uint32_t GetLastError() override { return t_dwLastRequestError; }

private:
    StUsbGetConfigurationDescriptor m_getDescriptor;
    StUsbVendorOrClassRequest m_request;
};

CWin32UsbAccessLoader::CWin32UsbAccessLoader() = default;

// The library stays loaded: its entry points may still be called while the process ends.
CWin32UsbAccessLoader::~CWin32UsbAccessLoader() = default;

bool CWin32UsbAccessLoader::GetExecutablePath(std::wstring& path)
{
    return Win32ExecutablePath(path);
}

void CWin32UsbAccessLoader::AddLibraryDirectory(const std::wstring& directory)
{
    std::lock_guard lock(m_mutex);
    if (directory.empty() || m_addedDirectories.count(directory) != 0)
        return;
    // The folder stays added for the life of the process, as the library stays loaded.
    if (AddDllDirectory(directory.c_str()) != nullptr)
        m_addedDirectories.insert(directory);
}

IUsbAccessLibrary* CWin32UsbAccessLoader::LoadAccessLibrary(const std::wstring& path)
{
    std::lock_guard lock(m_mutex);
    if (m_pLibrary)
        return m_pLibrary.get();
    m_failure = {};
    if (path.empty()) {
        m_failure.kind = CWin32LibraryFailure::EKind::kNotFound;
        return nullptr;
    }
    const std::vector<std::wstring> userFolders(m_addedDirectories.begin(),
                                                m_addedDirectories.end());
    CWin32Module module = Win32LoadLibraryFrom({path}, kLoadFlags, userFolders, m_failure);
    if (!module)
        return nullptr;
    StUsbGetConfigurationDescriptor getDescriptor = nullptr;
    StUsbVendorOrClassRequest request = nullptr;
    if (!module.Resolve("StUSB_GetConfigurationDescriptor", getDescriptor) ||
        !module.Resolve("StUSB_VendorOrClassRequest", request)) {
        m_failure.kind = CWin32LibraryFailure::EKind::kEntryPointsMissing;
        m_failure.dwError = ERROR_PROC_NOT_FOUND;
        m_failure.strPath = path;
        return nullptr;
    }
    module.KeepForProcess();
    m_pLibrary = std::make_unique<CLibrary>(getDescriptor, request);
    return m_pLibrary.get();
}

CWin32LibraryFailure CWin32UsbAccessLoader::LoadFailure()
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}
