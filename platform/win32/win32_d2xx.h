#pragma once

#include "platform/d2xx.h"
#include "platform/win32/win32_library_load.h"

#include <memory>
#include <mutex>
#include <set>

// D2XX over the bridge vendor's FTD2XX.dll, loaded at run time from the system folder only
// (never the program's folder, the current folder or PATH), its entry points found by their
// documented export names. Without the library, or with one that lacks any entry point the
// updater uses, there is no bridge: the device list is empty and every other operation fails
// with kD2xxDeviceNotFound. A read with read time-out 0 ends after kD2xxReadWaitLimitMs with
// kD2xxIoError, as the interface asks, instead of waiting for ever as the library would.
class CWin32D2xx final : public ID2xx {
public:
    CWin32D2xx();
    // The library by another file name, still from the system folder only; for tests.
    explicit CWin32D2xx(const wchar_t* pszLibraryName);
    ~CWin32D2xx();
    CWin32D2xx(const CWin32D2xx&) = delete;
    CWin32D2xx& operator=(const CWin32D2xx&) = delete;

    // Whether the library and all its entry points were found.
    bool Loaded() const;
    // Why they were not; kNone when they were.
    const CWin32LibraryFailure& LoadFailure() const { return m_failure; }

    D2xxStatus ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags) override;
    D2xxStatus ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags) override;
    D2xxStatus Open(uint32_t nIndex, D2xxHandle* phFtdi) override;
    D2xxStatus CreateDeviceInfoList(uint32_t* pnDevices) override;
    D2xxStatus GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                   uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                   char* pszDescription, D2xxHandle* phFtdi) override;
    D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi) override;
    D2xxStatus GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort) override;
    D2xxStatus ResetDevice(D2xxHandle hFtdi) override;
    D2xxStatus GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes) override;
    D2xxStatus Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead) override;
    D2xxStatus Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                     uint32_t* pnWritten) override;
    D2xxStatus SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                uint32_t nOutTransferSize) override;
    D2xxStatus SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                        uint8_t cErrorChar, uint8_t bErrorEnable) override;
    D2xxStatus SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                           uint32_t nWriteTimeoutMs) override;
    D2xxStatus SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs) override;
    D2xxStatus SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode) override;
    D2xxStatus Close(D2xxHandle hFtdi) override;

private:
    struct Library;
    // A fresh handle waits on reads as with read time-out 0.
    D2xxStatus Opened(D2xxStatus status, D2xxHandle* phFtdi);
    bool BoundedRead(D2xxHandle hFtdi);

    std::unique_ptr<Library> m_pLibrary; // null: no library
    CWin32LibraryFailure m_failure;
    // Handles whose caller asked for read time-out 0, which the library is given as
    // kD2xxReadWaitLimitMs instead.
    std::mutex m_mutex;
    std::set<D2xxHandle> m_boundedReads;
};
