#include "platform/win32/win32_camera_library.h"

#include "platform/win32/win32_entry_points.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_module_path.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The library's four entry points' ordinals.
constexpr WORD kOrdinalOpen = 1;
constexpr WORD kOrdinalClose = 2;
constexpr WORD kOrdinalGetVersion = 13;
constexpr WORD kOrdinalGetUsbHandle = 288;

// Such libraries reach the device through the USB access library, which the system keeps
// beside the program; it is loaded from there before the camera library, so that the camera
// library's import of it finds it, whatever folder the camera library itself comes from.
constexpr wchar_t kUsbAccessLibrary[] = L"StUSBD.dll";
constexpr DWORD kUsbAccessLoadFlags = LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD kCameraLoadFlags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Where the camera library may be, in the order a program that imports it would have it found:
// the system folder, the program's folder, the absolute folders of PATH.
std::vector<std::wstring> CameraLibraryCandidates(const wchar_t* pszName,
                                                  const std::wstring& programFolder)
{
    std::vector<std::wstring> folders;
    folders.push_back(Win32SystemFolder());
    folders.push_back(programFolder);
    std::wstring path(32767, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
    path.resize(n < path.size() ? n : 0);
    for (std::wstring& folder : Win32AbsolutePathFolders(path))
        folders.push_back(std::move(folder));
    std::vector<std::wstring> candidates;
    for (const std::wstring& folder : folders) {
        if (!folder.empty())
            candidates.push_back(folder + L"\\" + pszName);
    }
    return candidates;
}

} // namespace

struct CWin32CameraLibrary::Library {
    CWin32Module usbAccess; // goes after the camera library, which may use it to its end
    CWin32Module module;
    CamOpen open = nullptr;
    CamClose close = nullptr;
    CamGetVersion getVersion = nullptr;
    CamGetUsbHandle getUsbHandle = nullptr;

    Library(CWin32Module usb, CWin32Module loaded)
        : usbAccess(std::move(usb)), module(std::move(loaded))
    {}

    bool ResolveAll()
    {
        return module.Resolve(kOrdinalOpen, open) && module.Resolve(kOrdinalClose, close) &&
               module.Resolve(kOrdinalGetVersion, getVersion) &&
               module.Resolve(kOrdinalGetUsbHandle, getUsbHandle);
    }
};

CWin32CameraLibrary::CWin32CameraLibrary() : CWin32CameraLibrary(L"StCamD.dll") {}

CWin32CameraLibrary::CWin32CameraLibrary(const wchar_t* pszLibraryName)
    : m_pszLibraryName(pszLibraryName)
{}

CWin32CameraLibrary::~CWin32CameraLibrary() = default;

CWin32CameraLibrary::Library* CWin32CameraLibrary::Loaded()
{
    std::lock_guard lock(m_mutex);
    if (m_pLibrary || m_pszLibraryName == nullptr)
        return m_pLibrary.get();
    std::wstring exePath;
    const std::wstring programFolder =
        Win32ExecutablePath(exePath) ? Win32FolderOf(exePath) : std::wstring();
    // The folder stays added for the life of the process.
    if (!m_bProgramFolderAdded && !programFolder.empty())
        m_bProgramFolderAdded = AddDllDirectory(programFolder.c_str()) != nullptr;
    std::vector<std::wstring> userFolders;
    if (m_bProgramFolderAdded)
        userFolders.push_back(programFolder);
    CWin32Module usbAccess;
    if (!programFolder.empty()) {
        const std::wstring usbPath = programFolder + L"\\" + kUsbAccessLibrary;
        usbAccess = CWin32Module::LoadQuietly(usbPath.c_str(), kUsbAccessLoadFlags);
    }
    CWin32Module module =
        Win32LoadLibraryFrom(CameraLibraryCandidates(m_pszLibraryName, programFolder),
                             kCameraLoadFlags, userFolders, m_failure);
    if (!module)
        return nullptr;
    auto pLibrary = std::make_unique<Library>(std::move(usbAccess), std::move(module));
    if (!pLibrary->ResolveAll()) {
        m_failure = {};
        m_failure.kind = CWin32LibraryFailure::EKind::kEntryPointsMissing;
        m_failure.dwError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    m_pLibrary = std::move(pLibrary);
    return m_pLibrary.get();
}

bool CWin32CameraLibrary::IsAvailable()
{
    return Loaded() != nullptr;
}

CWin32LibraryFailure CWin32CameraLibrary::LoadFailure()
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

CameraHandle CWin32CameraLibrary::Open(uint32_t nIndex)
{
    Library* pLibrary = Loaded();
    if (pLibrary == nullptr)
        return kCameraHandleInvalid;
    const HANDLE hCamera = pLibrary->open(nIndex);
    // A null handle is no interface either: nothing could be closed or asked through it.
    return hCamera == nullptr ? kCameraHandleInvalid : static_cast<CameraHandle>(hCamera);
}

void CWin32CameraLibrary::Close(CameraHandle hCamera)
{
    Library* pLibrary = Loaded();
    if (pLibrary != nullptr && hCamera != kCameraHandleInvalid && hCamera != nullptr)
        pLibrary->close(hCamera);
}

bool CWin32CameraLibrary::GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2,
                                     uint16_t* pwInfo3, uint16_t* pwFX3FwVersion)
{
    Library* pLibrary = Loaded();
    if (pLibrary == nullptr)
        return false;
    // The library writes all four words; the caller's may be missing, and a word the library
    // leaves alone keeps the caller's value.
    uint16_t* const callers[4] = {pwInfo1, pwInfo2, pwInfo3, pwFX3FwVersion};
    WORD words[4] = {};
    for (int i = 0; i < 4; ++i)
        words[i] = callers[i] != nullptr ? *callers[i] : 0;
    const BOOL bOk = pLibrary->getVersion(hCamera, &words[0], &words[1], &words[2], &words[3]);
    for (int i = 0; i < 4; ++i) {
        if (callers[i] != nullptr)
            *callers[i] = words[i];
    }
    return bOk != FALSE;
}

UsbDeviceHandle CWin32CameraLibrary::GetUsbDeviceHandle(CameraHandle hCamera)
{
    Library* pLibrary = Loaded();
    if (pLibrary == nullptr)
        return kUsbDeviceHandleNone;
    return reinterpret_cast<UsbDeviceHandle>(pLibrary->getUsbHandle(hCamera));
}
