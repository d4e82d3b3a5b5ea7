// StUSBD.dll for tests: the USB access library's two entry points, by name, WINAPI, over the
// process's one simulated display. A failed request leaves the simulated error as the thread's
// last error, as the library's callers read it.

#include "standins/common/standin_display.h"

#include <windows.h>

namespace {

// What a call meets when VQD_SIM_OPTIONS was not understood: no device at all.
constexpr DWORD kErrorNoDevice = ERROR_DEV_NOT_EXIST;

} // namespace

extern "C" __declspec(dllexport) BOOL WINAPI
    StUSB_GetConfigurationDescriptor(HANDLE hUsb, PVOID pBuffer, DWORD nBufferSize, PDWORD pnLength)
{
    IUsbAccessLibrary* pUsb = VqdStandinUsbAccess();
    if (pUsb == nullptr || pnLength == nullptr) {
        SetLastError(pUsb == nullptr ? kErrorNoDevice : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint32_t nLength = 0;
    const bool bOk =
        pUsb->GetConfigurationDescriptor(reinterpret_cast<UsbDeviceHandle>(hUsb),
                                         static_cast<uint8_t*>(pBuffer), nBufferSize, &nLength);
    *pnLength = nLength;
    if (!bOk)
        SetLastError(ERROR_GEN_FAILURE);
    return bOk;
}

extern "C" __declspec(dllexport) BOOL WINAPI
    StUSB_VendorOrClassRequest(HANDLE hUsb, BYTE bRequestType, BYTE bRequest, WORD wValue,
                               WORD wIndex, WORD wLength, PVOID pData, PDWORD pnTransferred)
{
    IUsbAccessLibrary* pUsb = VqdStandinUsbAccess();
    if (pUsb == nullptr) {
        SetLastError(kErrorNoDevice);
        return FALSE;
    }
    uint32_t nTransferred = 0;
    const bool bOk = pUsb->VendorOrClassRequest(reinterpret_cast<UsbDeviceHandle>(hUsb),
                                                bRequestType, bRequest, wValue, wIndex, wLength,
                                                static_cast<uint8_t*>(pData), &nTransferred);
    if (pnTransferred != nullptr)
        *pnTransferred = nTransferred;
    // The simulated library's own code, 0 included: a failure without a code stays one.
    if (!bOk)
        SetLastError(pUsb->GetLastError());
    return bOk;
}
