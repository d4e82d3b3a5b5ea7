// FTD2XX.dll for tests: the D2XX functions that the updater looks up, with their documented
// signatures, over the process's one simulated display.

#include "standins/common/standin_display.h"

#include <windows.h>

#include <cstdint>

namespace {

using FtStatus = ULONG;
using FtHandle = PVOID;

// Returned by every export when the display could not be built; argument checks that come first
// still give invalid parameter.
constexpr FtStatus kFtOtherError = 18;

// The display, or null when VQD_SIM_OPTIONS was not understood: then every call fails.
ID2xx* Bridge()
{
    // The display is built on the first call in the process, and every later call gets the same
    // pointer, or the same null.
    return VqdStandinD2xx();
}

} // namespace

// Each export gets C linkage, the WINAPI calling convention and an FtStatus result.
#define FT_EXPORT extern "C" __declspec(dllexport) FtStatus WINAPI

FT_EXPORT FT_ListDevices(PVOID pArg1, PVOID pArg2, DWORD dwFlags)
{
    ID2xx* pBridge = Bridge();
    // The count is zeroed before the display check, so a caller reading it after any failure sees
    // 0.
    if ((dwFlags & kD2xxListNumberOnly) != 0) {
        if (pArg1 == nullptr)
            return kD2xxInvalidParameter;
        *static_cast<DWORD*>(pArg1) = 0;
        if (pBridge == nullptr)
            return kFtOtherError;
        uint32_t n = 0;
        // The flags pass through unchanged to the simulated bus.
        const D2xxStatus status = pBridge->ListDevicesCount(&n, dwFlags);
        *static_cast<DWORD*>(pArg1) = n;
        // The bus's status is returned even when the bus also wrote a count.
        return status;
    }
    // By index the index travels in the first argument; the buffer holds 64 bytes.
    if ((dwFlags & kD2xxListByIndex) != 0 && (dwFlags & kD2xxOpenBySerialNumber) != 0) {
        if (pArg2 == nullptr)
            return kD2xxInvalidParameter;
        // Writing a terminator into the buffer leaves an empty serial string when the display is
        // missing.
        if (pBridge == nullptr) {
            *static_cast<char*>(pArg2) = 0;
            return kFtOtherError;
        }
        // The index is the pointer's integer value, not something it points to; going through
        // uintptr_t keeps the conversion well-formed.
        return pBridge->ListDeviceSerial(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pArg1)),
                                         static_cast<char*>(pArg2), dwFlags);
    }
    // The other forms (all serial numbers, descriptions, location ids) are not used.
    return kD2xxNotSupported;
}

FT_EXPORT FT_Open(int nDevice, FtHandle* phFtdi)
{
    // The handle is cleared first, so every failure path leaves the caller a null handle.
    if (phFtdi == nullptr)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    // This is checked before the cast, where -1 would become 4294967295.
    if (nDevice < 0)
        return kD2xxDeviceNotFound;
    return pBridge->Open(static_cast<uint32_t>(nDevice), phFtdi);
}

FT_EXPORT FT_OpenEx(PVOID pArg1, DWORD dwFlags, FtHandle* phFtdi)
{
    if (phFtdi == nullptr)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    // Only by location, whose id travels in the pointer argument.
    if (dwFlags != kD2xxOpenByLocation)
        return kD2xxNotSupported;
    // The location id is likewise carried as the pointer's value.
    return pBridge->OpenByLocation(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pArg1)),
                                   dwFlags, phFtdi);
}

FT_EXPORT FT_Close(FtHandle hFtdi)
{
    ID2xx* pBridge = Bridge();
    // Close checks no argument here, so a null or stale handle goes to the bus as is.
    return pBridge != nullptr ? pBridge->Close(hFtdi) : kFtOtherError;
}

FT_EXPORT FT_CreateDeviceInfoList(LPDWORD pnDevices)
{
    if (pnDevices == nullptr)
        return kD2xxInvalidParameter;
    *pnDevices = 0;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    uint32_t n = 0;
    // This follows the number-only listing: the count is zeroed, filled from the bus, and the
    // status is passed back.
    const D2xxStatus status = pBridge->CreateDeviceInfoList(&n);
    *pnDevices = n;
    return status;
}

FT_EXPORT FT_GetDeviceInfoDetail(DWORD nIndex, LPDWORD pdwFlags, LPDWORD pdwType, LPDWORD pdwId,
                                 LPDWORD pdwLocId, LPVOID pSerial, LPVOID pDescription,
                                 FtHandle* phFtdi)
{
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    // The locals start at zero and null, and whatever the bus returns is copied out even on a
    // failing status; a null out pointer just skips that field.
    uint32_t flags = 0, type = 0, id = 0, locId = 0;
    D2xxHandle h = nullptr;
    // The serial and description buffers go straight through, null or not.
    const D2xxStatus status = pBridge->GetDeviceInfoDetail(nIndex, &flags, &type, &id, &locId,
                                                           static_cast<char*>(pSerial),
                                                           static_cast<char*>(pDescription), &h);
    if (pdwFlags != nullptr)
        *pdwFlags = flags;
    if (pdwType != nullptr)
        *pdwType = type;
    if (pdwId != nullptr)
        *pdwId = id;
    if (pdwLocId != nullptr)
        *pdwLocId = locId;
    if (phFtdi != nullptr)
        *phFtdi = h;
    return status;
}

FT_EXPORT FT_GetComPortNumber(FtHandle hFtdi, LPLONG plComPort)
{
    if (plComPort == nullptr)
        return kD2xxInvalidParameter;
    *plComPort = -1;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    // nPort starts at -1, so -1 reaches the caller unless the bus writes a port.
    int32_t nPort = -1;
    const D2xxStatus status = pBridge->GetComPortNumber(hFtdi, &nPort);
    *plComPort = nPort;
    return status;
}

FT_EXPORT FT_ResetDevice(FtHandle hFtdi)
{
    ID2xx* pBridge = Bridge();
    // The handle passes unchanged, and no reset happens without a display.
    return pBridge != nullptr ? pBridge->ResetDevice(hFtdi) : kFtOtherError;
}

FT_EXPORT FT_GetQueueStatus(FtHandle hFtdi, DWORD* pnRxBytes)
{
    if (pnRxBytes == nullptr)
        return kD2xxInvalidParameter;
    *pnRxBytes = 0;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    uint32_t n = 0;
    // A queue count from the bus is copied out even when its status is an error.
    const D2xxStatus status = pBridge->GetQueueStatus(hFtdi, &n);
    *pnRxBytes = n;
    return status;
}

FT_EXPORT FT_Read(FtHandle hFtdi, LPVOID pBuffer, DWORD nToRead, LPDWORD pnRead)
{
    if (pnRead == nullptr)
        return kD2xxInvalidParameter;
    *pnRead = 0;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    // DWORD and uint32_t are both 32 bits on Windows, so the count copies over unchanged.
    uint32_t n = 0;
    const D2xxStatus status = pBridge->Read(hFtdi, pBuffer, nToRead, &n);
    *pnRead = n;
    return status;
}

FT_EXPORT FT_Write(FtHandle hFtdi, LPVOID pBuffer, DWORD nToWrite, LPDWORD pnWritten)
{
    if (pnWritten == nullptr)
        return kD2xxInvalidParameter;
    *pnWritten = 0;
    ID2xx* pBridge = Bridge();
    if (pBridge == nullptr)
        return kFtOtherError;
    uint32_t n = 0;
    const D2xxStatus status = pBridge->Write(hFtdi, pBuffer, nToWrite, &n);
    *pnWritten = n;
    return status;
}

// The values pass unchanged, and only a missing display is answered here.
FT_EXPORT FT_SetUSBParameters(FtHandle hFtdi, ULONG nInTransferSize, ULONG nOutTransferSize)
{
    ID2xx* pBridge = Bridge();
    return pBridge != nullptr ? pBridge->SetUSBParameters(hFtdi, nInTransferSize, nOutTransferSize)
                              : kFtOtherError;
}

FT_EXPORT FT_SetChars(FtHandle hFtdi, UCHAR cEventChar, UCHAR bEventEnable, UCHAR cErrorChar,
                      UCHAR bErrorEnable)
{
    ID2xx* pBridge = Bridge();
    return pBridge != nullptr
               ? pBridge->SetChars(hFtdi, cEventChar, bEventEnable, cErrorChar, bErrorEnable)
               : kFtOtherError;
}

FT_EXPORT FT_SetTimeouts(FtHandle hFtdi, ULONG nReadTimeoutMs, ULONG nWriteTimeoutMs)
{
    ID2xx* pBridge = Bridge();
    return pBridge != nullptr ? pBridge->SetTimeouts(hFtdi, nReadTimeoutMs, nWriteTimeoutMs)
                              : kFtOtherError;
}

FT_EXPORT FT_SetLatencyTimer(FtHandle hFtdi, UCHAR nTimerMs)
{
    ID2xx* pBridge = Bridge();
    return pBridge != nullptr ? pBridge->SetLatencyTimer(hFtdi, nTimerMs) : kFtOtherError;
}

// As with the setters above, only a missing display is answered here.
FT_EXPORT FT_SetBitMode(FtHandle hFtdi, UCHAR nPinMask, UCHAR nMode)
{
    ID2xx* pBridge = Bridge();
    return pBridge != nullptr ? pBridge->SetBitMode(hFtdi, nPinMask, nMode) : kFtOtherError;
}
