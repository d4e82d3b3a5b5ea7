// StCamD.dll for tests: the camera library's four entry points that the updater calls by
// ordinal (1 open, 2 close, 13 version words, 288 USB device handle; stcamd_standin.def exports
// them without names), WINAPI, over the process's one simulated display.

#include "standins/common/standin_display.h"

#include <windows.h>

// The USB access library's entry point, imported by the name it is exported under. It is only
// kept, never called here, so it is declared by its plain name: on x86 the library exports its
// WINAPI functions without their decoration, and its import library knows them so.
extern "C" __declspec(dllimport) void StUSB_GetConfigurationDescriptor();

namespace {

// The camera library reaches its device through StUSBD.dll, and so the system loads it only
// where it finds that library too. The simulated display serves this stand-in directly; the
// import is kept all the same, so that where the program finds the camera library is tested
// against what the system's loader asks of it.
[[gnu::used]] const auto s_pUsesUsbAccess = &StUSB_GetConfigurationDescriptor;

} // namespace

extern "C" HANDLE WINAPI StandinCameraOpen(DWORD nIndex)
{
    ICameraLibrary* pCamera = VqdStandinCamera();
    return pCamera != nullptr ? static_cast<HANDLE>(pCamera->Open(nIndex))
                              : static_cast<HANDLE>(kCameraHandleInvalid);
}

extern "C" BOOL WINAPI StandinCameraClose(HANDLE hCamera)
{
    ICameraLibrary* pCamera = VqdStandinCamera();
    if (pCamera == nullptr)
        return FALSE;
    pCamera->Close(hCamera);
    return TRUE;
}

extern "C" BOOL WINAPI StandinCameraGetVersion(HANDLE hCamera, PWORD pwInfo1, PWORD pwInfo2,
                                               PWORD pwInfo3, PWORD pwFX3FwVersion)
{
    ICameraLibrary* pCamera = VqdStandinCamera();
    return pCamera != nullptr &&
           pCamera->GetVersion(hCamera, pwInfo1, pwInfo2, pwInfo3, pwFX3FwVersion);
}

extern "C" HANDLE WINAPI StandinCameraGetUsbDeviceHandle(HANDLE hCamera)
{
    ICameraLibrary* pCamera = VqdStandinCamera();
    return pCamera != nullptr ? reinterpret_cast<HANDLE>(pCamera->GetUsbDeviceHandle(hCamera))
                              : nullptr;
}
