/*
 * Wraps the FTDI D2XX library, which is loaded only from the system folder, once at construction,
 * with all sixteen named entry points resolved into Library. Without it, the listing counts report
 * 0 with OK and most other calls report device not found. Each method checks and clears its
 * out-pointers first, then forwards to the library and clamps the counts that come back. Opens
 * pass through Opened, which bounds the read time-out at once. m_boundedReads, guarded by m_mutex,
 * marks the handles whose caller wants time-out 0; Read holds those to "every byte or an I/O
 * error", and SetTimeouts and Close keep the marks in step.
 */
#include "platform/win32/win32_d2xx.h"

#include "platform/win32/win32_entry_points.h"
#include "platform/win32/win32_module.h"

#include <windows.h>

#include <cstring>
#include <utility>

// Owns the loaded module, so every pointer below stays valid for as long as this object lives.
struct CWin32D2xx::Library {
    CWin32Module module;
    FtListDevices listDevices = nullptr;
    FtOpen open = nullptr;
    FtOpenEx openEx = nullptr;
    FtClose close = nullptr;
    FtCreateDeviceInfoList createDeviceInfoList = nullptr;
    FtGetDeviceInfoDetail getDeviceInfoDetail = nullptr;
    FtGetComPortNumber getComPortNumber = nullptr;
    FtResetDevice resetDevice = nullptr;
    FtGetQueueStatus getQueueStatus = nullptr;
    FtRead read = nullptr;
    FtWrite write = nullptr;
    FtSetUSBParameters setUSBParameters = nullptr;
    FtSetChars setChars = nullptr;
    FtSetTimeouts setTimeouts = nullptr;
    FtSetLatencyTimer setLatencyTimer = nullptr;
    FtSetBitMode setBitMode = nullptr;

    explicit Library(CWin32Module loaded) : module(std::move(loaded)) {}

    // Stops at the first name that is missing, so a library that lacks any entry point is not used
    // at all.
    bool ResolveAll()
    {
        return module.Resolve("FT_ListDevices", listDevices) && module.Resolve("FT_Open", open) &&
               module.Resolve("FT_OpenEx", openEx) && module.Resolve("FT_Close", close) &&
               module.Resolve("FT_CreateDeviceInfoList", createDeviceInfoList) &&
               module.Resolve("FT_GetDeviceInfoDetail", getDeviceInfoDetail) &&
               module.Resolve("FT_GetComPortNumber", getComPortNumber) &&
               module.Resolve("FT_ResetDevice", resetDevice) &&
               module.Resolve("FT_GetQueueStatus", getQueueStatus) &&
               module.Resolve("FT_Read", read) && module.Resolve("FT_Write", write) &&
               module.Resolve("FT_SetUSBParameters", setUSBParameters) &&
               module.Resolve("FT_SetChars", setChars) &&
               module.Resolve("FT_SetTimeouts", setTimeouts) &&
               module.Resolve("FT_SetLatencyTimer", setLatencyTimer) &&
               module.Resolve("FT_SetBitMode", setBitMode);
    }
};

CWin32D2xx::CWin32D2xx() : CWin32D2xx(L"FTD2XX.dll") {}

// A null name leaves the object without a library, so every call takes its no-library path.
CWin32D2xx::CWin32D2xx(const wchar_t* pszLibraryName)
{
    if (pszLibraryName == nullptr)
        return;
    // A library of that name planted beside the program or in the current folder must never be
    // the one loaded; only the system folder is searched.
    const std::wstring systemFolder = Win32SystemFolder();
    // When the system folder cannot be found, the only candidate is an empty path, and the load
    // fails and records why in m_failure.
    CWin32Module module =
        Win32LoadLibraryFrom({systemFolder.empty() ? L"" : systemFolder + L"\\" + pszLibraryName},
                             LOAD_LIBRARY_SEARCH_SYSTEM32, {}, m_failure);
    if (!module)
        return;
    auto pLibrary = std::make_unique<Library>(std::move(module));
    // A library that lacks any entry point is unloaded when pLibrary goes out of scope, and
    // m_failure names the missing entry points instead.
    if (pLibrary->ResolveAll()) {
        m_pLibrary = std::move(pLibrary);
    } else {
        m_failure.kind = CWin32LibraryFailure::EKind::kEntryPointsMissing;
        m_failure.dwError = ERROR_PROC_NOT_FOUND;
    }
}

CWin32D2xx::~CWin32D2xx() = default;

// True only when the constructor loaded the library and resolved every entry point; this never
// changes afterwards.
bool CWin32D2xx::Loaded() const
{
    return m_pLibrary != nullptr;
}

// Shared tail of Open and OpenByLocation: turns the library's result into a usable handle, or into
// null with a failure status.
D2xxStatus CWin32D2xx::Opened(D2xxStatus status, D2xxHandle* phFtdi)
{
    // An OK status with a null handle counts as a failure too: the caller gets null and
    // kD2xxDeviceNotOpened.
    if (status != kD2xxOk || *phFtdi == nullptr) {
        *phFtdi = nullptr;
        return status != kD2xxOk ? status : kD2xxDeviceNotOpened;
    }
    // The library's read time-out starts at 0, for which it would wait for ever; bound it at once.
    const D2xxStatus bound = m_pLibrary->setTimeouts(*phFtdi, kD2xxReadWaitLimitMs, 0);
    // If the bound cannot be set, the device is closed again, so the caller never holds a handle
    // whose reads could wait for ever.
    if (bound != kD2xxOk) {
        m_pLibrary->close(*phFtdi);
        *phFtdi = nullptr;
        return bound;
    }
    // Every handle starts out marked as bounded, because its read time-out was just set to the
    // limit.
    std::lock_guard lock(m_mutex);
    m_boundedReads.insert(*phFtdi);
    return kD2xxOk;
}

// Whether a read on this handle must return every byte asked for within the limit.
bool CWin32D2xx::BoundedRead(D2xxHandle hFtdi)
{
    std::lock_guard lock(m_mutex);
    return m_boundedReads.count(hFtdi) != 0;
}

// Asks the library for the number of devices only; no list is passed.
D2xxStatus CWin32D2xx::ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags)
{
    if (pnDevices == nullptr)
        return kD2xxInvalidParameter;
    *pnDevices = 0;
    if (!m_pLibrary)
        return kD2xxOk;
    DWORD n = 0;
    const D2xxStatus status = m_pLibrary->listDevices(&n, nullptr, dwFlags);
    *pnDevices = status == kD2xxOk ? static_cast<uint32_t>(n) : 0;
    return status;
}

// pszSerial must hold at least kD2xxListSerialSize bytes: it is cleared and terminated at that
// size.
D2xxStatus CWin32D2xx::ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags)
{
    if (pszSerial == nullptr)
        return kD2xxInvalidParameter;
    std::memset(pszSerial, 0, kD2xxListSerialSize);
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    // By index, the index itself travels in the pointer argument.
    const D2xxStatus status = m_pLibrary->listDevices(
        reinterpret_cast<PVOID>(static_cast<uintptr_t>(nIndex)), pszSerial, dwFlags);
    // The caller relies on a terminated string, whatever the library left.
    pszSerial[kD2xxListSerialSize - 1] = 0;
    return status;
}

// Opens by index and leaves *phFtdi null on every failure.
D2xxStatus CWin32D2xx::Open(uint32_t nIndex, D2xxHandle* phFtdi)
{
    if (phFtdi == nullptr)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    // The library takes a signed int index, so larger indices cannot exist and are reported as not
    // found.
    if (nIndex > static_cast<uint32_t>(INT32_MAX))
        return kD2xxDeviceNotFound;
    return Opened(m_pLibrary->open(static_cast<int>(nIndex), phFtdi), phFtdi);
}

// Has the library build its device list; the count is reported only with an OK status.
D2xxStatus CWin32D2xx::CreateDeviceInfoList(uint32_t* pnDevices)
{
    if (pnDevices == nullptr)
        return kD2xxInvalidParameter;
    *pnDevices = 0;
    if (!m_pLibrary)
        return kD2xxOk;
    DWORD n = 0;
    const D2xxStatus status = m_pLibrary->createDeviceInfoList(&n);
    *pnDevices = status == kD2xxOk ? static_cast<uint32_t>(n) : 0;
    return status;
}

// Out-pointers may be null. The numbers and the handle are copied out whatever the status, and
// they are 0 or null where the library wrote nothing.
D2xxStatus CWin32D2xx::GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                           uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                           char* pszDescription, D2xxHandle* phFtdi)
{
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    DWORD flags = 0, type = 0, id = 0, locId = 0;
    FtHandle h = nullptr;
    // Fields the caller did not ask for still get a place to land: the library writes them all.
    char serial[kD2xxDetailSerialSize] = {};
    char description[kD2xxDetailDescriptionSize] = {};
    const D2xxStatus status = m_pLibrary->getDeviceInfoDetail(
        nIndex, &flags, &type, &id, &locId, pszSerial ? pszSerial : serial,
        pszDescription ? pszDescription : description, &h);
    if (pdwFlags)
        *pdwFlags = flags;
    if (pdwType)
        *pdwType = type;
    if (pdwId)
        *pdwId = id;
    if (pdwLocId)
        *pdwLocId = locId;
    if (phFtdi)
        *phFtdi = h;
    return status;
}

// Like Open, but the device is picked by its location id, and dwFlags tells the library how to
// read the argument.
D2xxStatus CWin32D2xx::OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi)
{
    if (phFtdi == nullptr)
        return kD2xxInvalidParameter;
    *phFtdi = nullptr;
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    // By location, the location id itself travels in the pointer argument.
    return Opened(m_pLibrary->openEx(reinterpret_cast<PVOID>(static_cast<uintptr_t>(dwLocId)),
                                     dwFlags, phFtdi),
                  phFtdi);
}

// The port is -1 unless the library answers OK.
D2xxStatus CWin32D2xx::GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort)
{
    if (plComPort == nullptr)
        return kD2xxInvalidParameter;
    *plComPort = -1;
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    LONG port = -1;
    const D2xxStatus status = m_pLibrary->getComPortNumber(hFtdi, &port);
    *plComPort = status == kD2xxOk ? static_cast<int32_t>(port) : -1;
    return status;
}

// The calls below forward straight to the library when it is loaded.
D2xxStatus CWin32D2xx::ResetDevice(D2xxHandle hFtdi)
{
    return m_pLibrary ? m_pLibrary->resetDevice(hFtdi) : kD2xxDeviceNotFound;
}

// The byte count waiting to be read; 0 unless the library answers OK.
D2xxStatus CWin32D2xx::GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes)
{
    if (pnRxBytes == nullptr)
        return kD2xxInvalidParameter;
    *pnRxBytes = 0;
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    DWORD n = 0;
    const D2xxStatus status = m_pLibrary->getQueueStatus(hFtdi, &n);
    *pnRxBytes = status == kD2xxOk ? static_cast<uint32_t>(n) : 0;
    return status;
}

// Example on a bounded handle: with 64 asked for and 40 returned with OK, *pnRead is 40 and the
// result is kD2xxIoError. With 70 reported, *pnRead is 64, also with kD2xxIoError.
D2xxStatus CWin32D2xx::Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead)
{
    if (pnRead == nullptr || (pBuffer == nullptr && nToRead != 0))
        return kD2xxInvalidParameter;
    *pnRead = 0;
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    DWORD n = 0;
    const D2xxStatus status = m_pLibrary->read(hFtdi, pBuffer, nToRead, &n);
    // A count beyond what was asked is not believed: nothing past the buffer is the caller's.
    if (n > nToRead) {
        *pnRead = nToRead;
        return kD2xxIoError;
    }
    *pnRead = static_cast<uint32_t>(n);
    if (status == kD2xxOk && n < nToRead && BoundedRead(hFtdi))
        return kD2xxIoError; // the caller's time-out 0 means: wait for all, up to the limit
    return status;
}

// Unlike Read, an inflated count is only cut to nToWrite, and the library's status is passed on
// unchanged.
D2xxStatus CWin32D2xx::Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                             uint32_t* pnWritten)
{
    if (pnWritten == nullptr || (pBuffer == nullptr && nToWrite != 0))
        return kD2xxInvalidParameter;
    *pnWritten = 0;
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    DWORD n = 0;
    // The library's parameter is not const, but it only reads the bytes.
    const D2xxStatus status = m_pLibrary->write(hFtdi, const_cast<void*>(pBuffer), nToWrite, &n);
    *pnWritten = static_cast<uint32_t>(n > nToWrite ? nToWrite : n);
    return status;
}

D2xxStatus CWin32D2xx::SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                        uint32_t nOutTransferSize)
{
    return m_pLibrary ? m_pLibrary->setUSBParameters(hFtdi, nInTransferSize, nOutTransferSize)
                      : kD2xxDeviceNotFound;
}

D2xxStatus CWin32D2xx::SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                uint8_t cErrorChar, uint8_t bErrorEnable)
{
    return m_pLibrary
               ? m_pLibrary->setChars(hFtdi, cEventChar, bEventEnable, cErrorChar, bErrorEnable)
               : kD2xxDeviceNotFound;
}

// A read time-out of 0 is replaced by kD2xxReadWaitLimitMs and marks the handle as bounded; any
// other value clears the mark.
D2xxStatus CWin32D2xx::SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                                   uint32_t nWriteTimeoutMs)
{
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    const bool bBounded = nReadTimeoutMs == 0;
    const D2xxStatus status = m_pLibrary->setTimeouts(
        hFtdi, bBounded ? kD2xxReadWaitLimitMs : nReadTimeoutMs, nWriteTimeoutMs);
    // The mark changes only when the library accepts the time-outs, so a failed call leaves the
    // handle's earlier mode in place.
    if (status == kD2xxOk) {
        std::lock_guard lock(m_mutex);
        if (bBounded)
            m_boundedReads.insert(hFtdi);
        else
            m_boundedReads.erase(hFtdi);
    }
    return status;
}

D2xxStatus CWin32D2xx::SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs)
{
    return m_pLibrary ? m_pLibrary->setLatencyTimer(hFtdi, nTimerMs) : kD2xxDeviceNotFound;
}

D2xxStatus CWin32D2xx::SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode)
{
    return m_pLibrary ? m_pLibrary->setBitMode(hFtdi, nPinMask, nMode) : kD2xxDeviceNotFound;
}

// The mark is dropped before the library's close, even when that close then fails.
D2xxStatus CWin32D2xx::Close(D2xxHandle hFtdi)
{
    if (!m_pLibrary)
        return kD2xxDeviceNotFound;
    {
        std::lock_guard lock(m_mutex);
        m_boundedReads.erase(hFtdi);
    }
    return m_pLibrary->close(hFtdi);
}
