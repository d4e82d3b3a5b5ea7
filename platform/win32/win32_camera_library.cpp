#include "platform/win32/win32_camera_library.h"

#include "platform/win32/win32_module.h"
#include "platform/win32/win32_module_path.h"

#include <windows.h>

#include <utility>

// The library's four entry points, by ordinal. On x86 they are WINAPI (__stdcall), as such
// libraries are; x64 has one calling convention.
namespace {

using CamOpen = HANDLE(WINAPI*)(DWORD);
using CamClose = BOOL(WINAPI*)(HANDLE);
using CamGetVersion = BOOL(WINAPI*)(HANDLE, PWORD, PWORD, PWORD, PWORD);
using CamGetUsbHandle = HANDLE(WINAPI*)(HANDLE);

constexpr WORD kOrdinalOpen = 1;
constexpr WORD kOrdinalClose = 2;
constexpr WORD kOrdinalGetVersion = 13;
constexpr WORD kOrdinalGetUsbHandle = 288;

CWin32Module LoadCameraLibrary(const wchar_t* pszName)
{
    CWin32Module module = CWin32Module::LoadQuietly(pszName, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;
    // Then beside the program, by its full path; the library's own dependencies come from its
    // folder and the system folder, never from the current folder or PATH.
    std::wstring path;
    if (!Win32ExecutablePath(path))
        return module;
    const std::wstring folder = Win32FolderOf(path);
    if (folder.empty())
        return module;
    const std::wstring libraryPath = folder + L"\\" + pszName;
    return CWin32Module::LoadQuietly(libraryPath.c_str(), LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                                              LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace

struct CWin32CameraLibrary::Library {
    CWin32Module module;
    CamOpen open = nullptr;
    CamClose close = nullptr;
    CamGetVersion getVersion = nullptr;
    CamGetUsbHandle getUsbHandle = nullptr;

    explicit Library(CWin32Module loaded) : module(std::move(loaded)) {}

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
    std::call_once(m_loadOnce, [this] {
        if (m_pszLibraryName == nullptr)
            return;
        CWin32Module module = LoadCameraLibrary(m_pszLibraryName);
        if (!module)
            return;
        auto pLibrary = std::make_unique<Library>(std::move(module));
        if (pLibrary->ResolveAll())
            m_pLibrary = std::move(pLibrary);
    });
    return m_pLibrary.get();
}

bool CWin32CameraLibrary::IsAvailable()
{
    return Loaded() != nullptr;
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
