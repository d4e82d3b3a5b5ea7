// The pointer types the program calls the run-time libraries through, against the libraries'
// declarations written out here with the x86 convention named (__stdcall, which WINAPI stands
// for there). A type that lost its convention or took a wrong argument fails the 32-bit build
// of these tests: at run time it would unbalance the stack at every call, and the simulated
// libraries, built with the program's own headers' conventions, might not show it. On x64 there
// is one convention and the comparison checks the arguments alone.

#include "platform/win32/win32_entry_points.h"

#include <windows.h>

#include <type_traits>

namespace documented {

// FTD2XX.dll
ULONG __stdcall FT_ListDevices(PVOID pvArg1, PVOID pvArg2, DWORD dwFlags);
ULONG __stdcall FT_Open(int deviceNumber, PVOID* pHandle);
ULONG __stdcall FT_OpenEx(PVOID pArg1, DWORD Flags, PVOID* pHandle);
ULONG __stdcall FT_Close(PVOID ftHandle);
ULONG __stdcall FT_CreateDeviceInfoList(LPDWORD lpdwNumDevs);
ULONG __stdcall FT_GetDeviceInfoDetail(DWORD dwIndex, LPDWORD lpdwFlags, LPDWORD lpdwType,
                                       LPDWORD lpdwID, LPDWORD lpdwLocId, LPVOID lpSerialNumber,
                                       LPVOID lpDescription, PVOID* pftHandle);
ULONG __stdcall FT_GetComPortNumber(PVOID ftHandle, LPLONG lpdwComPortNumber);
ULONG __stdcall FT_ResetDevice(PVOID ftHandle);
ULONG __stdcall FT_GetQueueStatus(PVOID ftHandle, DWORD* dwRxBytes);
ULONG __stdcall FT_Read(PVOID ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead,
                        LPDWORD lpBytesReturned);
ULONG __stdcall FT_Write(PVOID ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite,
                         LPDWORD lpBytesWritten);
ULONG __stdcall FT_SetUSBParameters(PVOID ftHandle, ULONG ulInTransferSize,
                                    ULONG ulOutTransferSize);
ULONG __stdcall FT_SetChars(PVOID ftHandle, UCHAR EventChar, UCHAR EventCharEnabled,
                            UCHAR ErrorChar, UCHAR ErrorCharEnabled);
ULONG __stdcall FT_SetTimeouts(PVOID ftHandle, ULONG ReadTimeout, ULONG WriteTimeout);
ULONG __stdcall FT_SetLatencyTimer(PVOID ftHandle, UCHAR ucLatency);
ULONG __stdcall FT_SetBitMode(PVOID ftHandle, UCHAR ucMask, UCHAR ucEnable);

// The camera library (by ordinal: 1, 2, 13, 288).
HANDLE __stdcall CameraOpen(DWORD dwIndex);
BOOL __stdcall CameraClose(HANDLE hCamera);
BOOL __stdcall CameraGetVersion(HANDLE hCamera, PWORD pwInfo1, PWORD pwInfo2, PWORD pwInfo3,
                                PWORD pwInfo4);
HANDLE __stdcall CameraGetUsbDeviceHandle(HANDLE hCamera);

// StUSBD.dll
BOOL __stdcall StUsbGetConfigurationDescriptor(HANDLE hDevice, PVOID pBuffer, DWORD dwLength,
                                               PDWORD pdwReturned);
BOOL __stdcall StUsbVendorOrClassRequest(HANDLE hDevice, BYTE bDirection, BYTE bRequest,
                                         WORD wValue, WORD wIndex, WORD wLength, PVOID pBuffer,
                                         PDWORD pdwReturned);

} // namespace documented

#define VQD_SAME_ENTRY(program_type, documented_function)                                          \
    static_assert(std::is_same_v<program_type, decltype(&documented::documented_function)>,        \
                  #program_type " is not how " #documented_function " is called")

VQD_SAME_ENTRY(FtListDevices, FT_ListDevices);
VQD_SAME_ENTRY(FtOpen, FT_Open);
VQD_SAME_ENTRY(FtOpenEx, FT_OpenEx);
VQD_SAME_ENTRY(FtClose, FT_Close);
VQD_SAME_ENTRY(FtCreateDeviceInfoList, FT_CreateDeviceInfoList);
VQD_SAME_ENTRY(FtGetDeviceInfoDetail, FT_GetDeviceInfoDetail);
VQD_SAME_ENTRY(FtGetComPortNumber, FT_GetComPortNumber);
VQD_SAME_ENTRY(FtResetDevice, FT_ResetDevice);
VQD_SAME_ENTRY(FtGetQueueStatus, FT_GetQueueStatus);
VQD_SAME_ENTRY(FtRead, FT_Read);
VQD_SAME_ENTRY(FtWrite, FT_Write);
VQD_SAME_ENTRY(FtSetUSBParameters, FT_SetUSBParameters);
VQD_SAME_ENTRY(FtSetChars, FT_SetChars);
VQD_SAME_ENTRY(FtSetTimeouts, FT_SetTimeouts);
VQD_SAME_ENTRY(FtSetLatencyTimer, FT_SetLatencyTimer);
VQD_SAME_ENTRY(FtSetBitMode, FT_SetBitMode);
VQD_SAME_ENTRY(CamOpen, CameraOpen);
VQD_SAME_ENTRY(CamClose, CameraClose);
VQD_SAME_ENTRY(CamGetVersion, CameraGetVersion);
VQD_SAME_ENTRY(CamGetUsbHandle, CameraGetUsbDeviceHandle);
VQD_SAME_ENTRY(StUsbGetConfigurationDescriptor, StUsbGetConfigurationDescriptor);
VQD_SAME_ENTRY(StUsbVendorOrClassRequest, StUsbVendorOrClassRequest);
