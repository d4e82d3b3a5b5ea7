#pragma once
// The entry points of the libraries the program loads at run time, as it calls them. On x86
// each is WINAPI (__stdcall: the callee takes its arguments off the stack), as the libraries
// are built; a pointer of the wrong convention would unbalance the stack at every call. x64 has
// one calling convention.

#include <windows.h>

// FTD2XX.dll, as its public documentation declares it: FT_STATUS is a ULONG, FT_HANDLE a PVOID.
using FtStatus = ULONG;
using FtHandle = PVOID;

using FtListDevices = FtStatus(WINAPI*)(PVOID, PVOID, DWORD);
using FtOpen = FtStatus(WINAPI*)(int, FtHandle*);
using FtOpenEx = FtStatus(WINAPI*)(PVOID, DWORD, FtHandle*);
using FtClose = FtStatus(WINAPI*)(FtHandle);
using FtCreateDeviceInfoList = FtStatus(WINAPI*)(LPDWORD);
using FtGetDeviceInfoDetail = FtStatus(WINAPI*)(DWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPVOID,
                                                LPVOID, FtHandle*);
using FtGetComPortNumber = FtStatus(WINAPI*)(FtHandle, LPLONG);
using FtResetDevice = FtStatus(WINAPI*)(FtHandle);
using FtGetQueueStatus = FtStatus(WINAPI*)(FtHandle, DWORD*);
using FtRead = FtStatus(WINAPI*)(FtHandle, LPVOID, DWORD, LPDWORD);
using FtWrite = FtStatus(WINAPI*)(FtHandle, LPVOID, DWORD, LPDWORD);
using FtSetUSBParameters = FtStatus(WINAPI*)(FtHandle, ULONG, ULONG);
using FtSetChars = FtStatus(WINAPI*)(FtHandle, UCHAR, UCHAR, UCHAR, UCHAR);
using FtSetTimeouts = FtStatus(WINAPI*)(FtHandle, ULONG, ULONG);
using FtSetLatencyTimer = FtStatus(WINAPI*)(FtHandle, UCHAR);
using FtSetBitMode = FtStatus(WINAPI*)(FtHandle, UCHAR, UCHAR);

// The camera library's four entry points, looked up by ordinal.
using CamOpen = HANDLE(WINAPI*)(DWORD);
using CamClose = BOOL(WINAPI*)(HANDLE);
using CamGetVersion = BOOL(WINAPI*)(HANDLE, PWORD, PWORD, PWORD, PWORD);
using CamGetUsbHandle = HANDLE(WINAPI*)(HANDLE);

// StUSBD.dll's two, by name.
using StUsbGetConfigurationDescriptor = BOOL(WINAPI*)(HANDLE, PVOID, DWORD, PDWORD);
using StUsbVendorOrClassRequest = BOOL(WINAPI*)(HANDLE, BYTE, BYTE, WORD, WORD, WORD, PVOID,
                                                PDWORD);
