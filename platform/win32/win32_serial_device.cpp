#include "platform/win32/win32_serial_device.h"

#include <windows.h>

#include <cwchar>
#include <type_traits>

namespace {

// The port's handle, closed with the object.
class CCommHandle {
public:
    explicit CCommHandle(HANDLE hPort) : m_hPort(hPort) {}
    ~CCommHandle()
    {
        if (m_hPort != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_hPort);
    }
    CCommHandle(const CCommHandle&) = delete;
    CCommHandle& operator=(const CCommHandle&) = delete;

    HANDLE Get() const { return m_hPort; }

private:
    HANDLE m_hPort;
};

// The pairs of fields that carry the same value in this program's structures and in the
// system's, each named once for both directions: (ours, the system's).
#define VQD_LINE_SETTINGS_IN_DCB(FIELD)                                                            \
    FIELD(nBaudRate, BaudRate)                                                                     \
    FIELD(nDataBits, ByteSize)                                                                     \
    FIELD(parity, Parity)                                                                          \
    FIELD(stopBits, StopBits)                                                                      \
    FIELD(bBinary, fBinary)                                                                        \
    FIELD(bParityCheck, fParity)                                                                   \
    FIELD(bOutxCtsFlow, fOutxCtsFlow)                                                              \
    FIELD(bOutxDsrFlow, fOutxDsrFlow)                                                              \
    FIELD(dtrControl, fDtrControl)                                                                 \
    FIELD(bDsrSensitivity, fDsrSensitivity)                                                        \
    FIELD(bTxContinueOnXoff, fTXContinueOnXoff)                                                    \
    FIELD(bOutX, fOutX)                                                                            \
    FIELD(bInX, fInX)                                                                              \
    FIELD(bErrorCharReplace, fErrorChar)                                                           \
    FIELD(bNullStrip, fNull)                                                                       \
    FIELD(rtsControl, fRtsControl)                                                                 \
    FIELD(bAbortOnError, fAbortOnError)                                                            \
    FIELD(nXonLimit, XonLim)                                                                       \
    FIELD(nXoffLimit, XoffLim)                                                                     \
    FIELD(chXon, XonChar)                                                                          \
    FIELD(chXoff, XoffChar)                                                                        \
    FIELD(chError, ErrorChar)                                                                      \
    FIELD(chEof, EofChar)                                                                          \
    FIELD(chEvent, EvtChar)

#define VQD_TIMEOUTS_IN_COMMTIMEOUTS(FIELD)                                                        \
    FIELD(nReadIntervalMs, ReadIntervalTimeout)                                                    \
    FIELD(nReadTotalMultiplierMs, ReadTotalTimeoutMultiplier)                                      \
    FIELD(nReadTotalConstantMs, ReadTotalTimeoutConstant)                                          \
    FIELD(nWriteTotalMultiplierMs, WriteTotalTimeoutMultiplier)                                    \
    FIELD(nWriteTotalConstantMs, WriteTotalTimeoutConstant)

// A value as the other side's field holds it: a flag as 0 or 1 and back, an enumeration by its
// value. A bit field of the system's keeps the low bits, which are all that its values use.
template <typename To, typename From> To Converted(From value)
{
    if constexpr (std::is_same_v<To, bool>)
        return value != 0;
    else
        return static_cast<To>(value);
}

// One field between `own` (ours) and `system` (the system's structure). A list of them is
// used as a statement of its own, so each ends in a semicolon and the list gets one more.
#define VQD_FROM_SYSTEM(ours, theirs) own.ours = Converted<decltype(own.ours)>(system.theirs);
#define VQD_TO_SYSTEM(ours, theirs) system.theirs = Converted<decltype(system.theirs)>(own.ours);

void LineSettingsFromDcb(const DCB& system, SerialLineSettings& own)
{
    VQD_LINE_SETTINGS_IN_DCB(VQD_FROM_SYSTEM);
}

void DcbFromLineSettings(const SerialLineSettings& own, DCB& system)
{
    VQD_LINE_SETTINGS_IN_DCB(VQD_TO_SYSTEM);
}

SerialTimeouts TimeoutsFromPort(const COMMTIMEOUTS& system)
{
    SerialTimeouts own{};
    VQD_TIMEOUTS_IN_COMMTIMEOUTS(VQD_FROM_SYSTEM);
    return own;
}

COMMTIMEOUTS CommTimeoutsOf(const SerialTimeouts& own)
{
    COMMTIMEOUTS system{};
    VQD_TIMEOUTS_IN_COMMTIMEOUTS(VQD_TO_SYSTEM);
    return system;
}

#undef VQD_TO_SYSTEM
#undef VQD_FROM_SYSTEM
#undef VQD_TIMEOUTS_IN_COMMTIMEOUTS
#undef VQD_LINE_SETTINGS_IN_DCB

// A device control block with nothing in it but its size, as the system wants it handed in.
DCB EmptyDcb()
{
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    return dcb;
}

// The time-outs the port is given. With both totals of a direction at 0 the port would wait
// until every byte has come or gone, however long the line stays silent; the limit that the
// interface promises takes their place. A read interval of MAXDWORD with totals of 0 would
// return at once instead; with the limit as total it waits out the limit for the first byte,
// as the interface's meaning of an interval has it.
COMMTIMEOUTS PortTimeouts(const SerialTimeouts& timeouts)
{
    COMMTIMEOUTS port = CommTimeoutsOf(timeouts);
    if (port.ReadTotalTimeoutMultiplier == 0 && port.ReadTotalTimeoutConstant == 0)
        port.ReadTotalTimeoutConstant = kSerialUnsetLimitMs;
    // MAXDWORD in both the interval and the multiplier asks Windows for a read that returns as
    // soon as a byte is there, which is not this interface's meaning of the two values.
    if (port.ReadIntervalTimeout == MAXDWORD && port.ReadTotalTimeoutMultiplier == MAXDWORD)
        port.ReadTotalTimeoutMultiplier = MAXDWORD - 1;
    if (port.WriteTotalTimeoutMultiplier == 0 && port.WriteTotalTimeoutConstant == 0)
        port.WriteTotalTimeoutConstant = kSerialUnsetLimitMs;
    return port;
}

class CWin32SerialDevice final : public ISerialDevice {
public:
    explicit CWin32SerialDevice(HANDLE hPort) : m_port(hPort) {}

    // Takes over the time-outs the port has (a caller that keeps some of them keeps those),
    // and gives it the limit for calls without one before any read or write can happen.
    bool Init()
    {
        COMMTIMEOUTS port{};
        if (!::GetCommTimeouts(m_port.Get(), &port))
            return false;
        m_timeouts = TimeoutsFromPort(port);
        return ApplyTimeouts(m_timeouts);
    }

    bool SetQueueSizes(uint32_t nInputBytes, uint32_t nOutputBytes) override
    {
        return ::SetupComm(m_port.Get(), nInputBytes, nOutputBytes) != FALSE;
    }

    bool GetLineSettings(SerialLineSettings* pSettings) override
    {
        if (!pSettings)
            return false;
        DCB dcb = EmptyDcb();
        if (!::GetCommState(m_port.Get(), &dcb))
            return false;
        LineSettingsFromDcb(dcb, *pSettings);
        return true;
    }

    bool SetLineSettings(const SerialLineSettings& settings) override
    {
        // Read first, so the block's fields that the settings do not carry stay as they are.
        DCB dcb = EmptyDcb();
        if (!::GetCommState(m_port.Get(), &dcb))
            dcb = EmptyDcb();
        DcbFromLineSettings(settings, dcb);
        return ::SetCommState(m_port.Get(), &dcb) != FALSE;
    }

    bool GetTimeouts(SerialTimeouts* pTimeouts) override
    {
        if (!pTimeouts)
            return false;
        // The port holds what this object gave it; the caller sees what it set, not the limit
        // that stands in for a total of 0.
        COMMTIMEOUTS port{};
        if (!::GetCommTimeouts(m_port.Get(), &port))
            return false;
        *pTimeouts = m_timeouts;
        return true;
    }

    bool SetTimeouts(const SerialTimeouts& timeouts) override
    {
        if (!ApplyTimeouts(timeouts))
            return false;
        m_timeouts = timeouts;
        return true;
    }

    bool Write(const uint8_t* pData, uint32_t nBytes, uint32_t* pnWritten) override
    {
        return Transfer(::WriteFile, pData, nBytes, pnWritten);
    }

    bool Read(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead) override
    {
        return Transfer(::ReadFile, pData, nBytes, pnRead);
    }

private:
    // One blocking ReadFile or WriteFile of nBytes on the port, which ends within the port's
    // time-outs; *pnDone is what it moved.
    template <typename SystemCall, typename Buffer>
    bool Transfer(SystemCall call, Buffer pData, uint32_t nBytes, uint32_t* pnDone)
    {
        if (pnDone)
            *pnDone = 0;
        if (!pData && nBytes != 0)
            return false;
        DWORD nDone = 0;
        if (!call(m_port.Get(), pData, nBytes, &nDone, nullptr))
            return false;
        // A driver never reports more than it was asked for; the count is checked all the same
        // before a caller sizes anything by it.
        if (pnDone)
            *pnDone = nDone <= nBytes ? nDone : nBytes;
        return true;
    }

    bool ApplyTimeouts(const SerialTimeouts& timeouts)
    {
        COMMTIMEOUTS port = PortTimeouts(timeouts);
        return ::SetCommTimeouts(m_port.Get(), &port) != FALSE;
    }

    CCommHandle m_port;
    SerialTimeouts m_timeouts{};
};

} // namespace

std::unique_ptr<ISerialDevice> CWin32SerialDeviceOpener::Open(uint32_t nPortNumber)
{
    wchar_t szName[MAX_PATH];
    const int nLength = std::swprintf(szName, MAX_PATH, L"\\\\.\\COM%u", nPortNumber);
    if (nLength < 0 || nLength >= MAX_PATH)
        return nullptr;
    const HANDLE hPort = ::CreateFileW(szName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hPort == INVALID_HANDLE_VALUE)
        return nullptr;
    auto device = std::make_unique<CWin32SerialDevice>(hPort);
    if (!device->Init())
        return nullptr;
    return device;
}
