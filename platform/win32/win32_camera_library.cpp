#include "platform/win32/win32_camera_library.h"

#include "platform/win32/win32_module_path.h"

#include <windows.h>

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

template <typename Fn> bool Resolve(HMODULE hModule, WORD wOrdinal, Fn& fn)
{
    const FARPROC p = GetProcAddress(hModule, MAKEINTRESOURCEA(wOrdinal));
    // Through a generic function pointer type, which converts to any other without a warning.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
    return p != nullptr;
}

HMODULE LoadCameraLibrary(const wchar_t* pszName)
{
    // No error box for a missing or broken file: the program only learns there is no camera.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE hModule = LoadLibraryExW(pszName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (hModule == nullptr) {
        // Then beside the program, by its full path; the library's own dependencies come from
        // its folder and the system folder, never from the current folder or PATH.
        std::wstring path;
        if (Win32ExecutablePath(path)) {
            const std::wstring folder = Win32FolderOf(path);
            if (!folder.empty()) {
                const std::wstring libraryPath = folder + L"\\" + pszName;
                hModule =
                    LoadLibraryExW(libraryPath.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
            }
        }
    }
    SetErrorMode(previousMode);
    return hModule;
}

} // namespace

struct CWin32CameraLibrary::Library {
    HMODULE hModule = nullptr;
    CamOpen open = nullptr;
    CamClose close = nullptr;
    CamGetVersion getVersion = nullptr;
    CamGetUsbHandle getUsbHandle = nullptr;

    explicit Library(HMODULE h) : hModule(h) {}
    ~Library() { FreeLibrary(hModule); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ResolveAll()
    {
        return Resolve(hModule, kOrdinalOpen, open) && Resolve(hModule, kOrdinalClose, close) &&
               Resolve(hModule, kOrdinalGetVersion, getVersion) &&
               Resolve(hModule, kOrdinalGetUsbHandle, getUsbHandle);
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
        const HMODULE hModule = LoadCameraLibrary(m_pszLibraryName);
        if (hModule == nullptr)
            return;
        auto pLibrary = std::make_unique<Library>(hModule);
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
