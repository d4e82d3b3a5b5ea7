// StCamD.dll for tests: the camera library's four entry points that the updater calls by
// ordinal (1 open, 2 close, 13 version words, 288 USB device handle; stcamd_standin.def exports
// them without names), WINAPI, over the process's one simulated display.

#include "standins/common/standin_display.h"

#include <windows.h>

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
