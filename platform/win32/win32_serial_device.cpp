#include "platform/win32/win32_serial_device.h"

#include <windows.h>

#include <cwchar>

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

void LineSettingsFromDcb(const DCB& dcb, SerialLineSettings* pSettings)
{
    pSettings->nBaudRate = dcb.BaudRate;
    pSettings->nDataBits = dcb.ByteSize;
    pSettings->parity = static_cast<ESerialParity>(dcb.Parity);
    pSettings->stopBits = static_cast<ESerialStopBits>(dcb.StopBits);
    pSettings->bBinary = dcb.fBinary != 0;
    pSettings->bParityCheck = dcb.fParity != 0;
    pSettings->bOutxCtsFlow = dcb.fOutxCtsFlow != 0;
    pSettings->bOutxDsrFlow = dcb.fOutxDsrFlow != 0;
    pSettings->dtrControl = static_cast<ESerialDtrControl>(dcb.fDtrControl);
    pSettings->bDsrSensitivity = dcb.fDsrSensitivity != 0;
    pSettings->bTxContinueOnXoff = dcb.fTXContinueOnXoff != 0;
    pSettings->bOutX = dcb.fOutX != 0;
    pSettings->bInX = dcb.fInX != 0;
    pSettings->bErrorCharReplace = dcb.fErrorChar != 0;
    pSettings->bNullStrip = dcb.fNull != 0;
    pSettings->rtsControl = static_cast<ESerialRtsControl>(dcb.fRtsControl);
    pSettings->bAbortOnError = dcb.fAbortOnError != 0;
    pSettings->nXonLimit = dcb.XonLim;
    pSettings->nXoffLimit = dcb.XoffLim;
    pSettings->chXon = static_cast<uint8_t>(dcb.XonChar);
    pSettings->chXoff = static_cast<uint8_t>(dcb.XoffChar);
    pSettings->chError = static_cast<uint8_t>(dcb.ErrorChar);
    pSettings->chEof = static_cast<uint8_t>(dcb.EofChar);
    pSettings->chEvent = static_cast<uint8_t>(dcb.EvtChar);
}

void DcbFromLineSettings(const SerialLineSettings& settings, DCB* pDcb)
{
    pDcb->BaudRate = settings.nBaudRate;
    pDcb->ByteSize = settings.nDataBits;
    pDcb->Parity = static_cast<BYTE>(settings.parity);
    pDcb->StopBits = static_cast<BYTE>(settings.stopBits);
    pDcb->fBinary = settings.bBinary ? 1 : 0;
    pDcb->fParity = settings.bParityCheck ? 1 : 0;
    pDcb->fOutxCtsFlow = settings.bOutxCtsFlow ? 1 : 0;
    pDcb->fOutxDsrFlow = settings.bOutxDsrFlow ? 1 : 0;
    pDcb->fDtrControl = static_cast<DWORD>(settings.dtrControl) & 3;
    pDcb->fDsrSensitivity = settings.bDsrSensitivity ? 1 : 0;
    pDcb->fTXContinueOnXoff = settings.bTxContinueOnXoff ? 1 : 0;
    pDcb->fOutX = settings.bOutX ? 1 : 0;
    pDcb->fInX = settings.bInX ? 1 : 0;
    pDcb->fErrorChar = settings.bErrorCharReplace ? 1 : 0;
    pDcb->fNull = settings.bNullStrip ? 1 : 0;
    pDcb->fRtsControl = static_cast<DWORD>(settings.rtsControl) & 3;
    pDcb->fAbortOnError = settings.bAbortOnError ? 1 : 0;
    pDcb->XonLim = settings.nXonLimit;
    pDcb->XoffLim = settings.nXoffLimit;
    pDcb->XonChar = static_cast<char>(settings.chXon);
    pDcb->XoffChar = static_cast<char>(settings.chXoff);
    pDcb->ErrorChar = static_cast<char>(settings.chError);
    pDcb->EofChar = static_cast<char>(settings.chEof);
    pDcb->EvtChar = static_cast<char>(settings.chEvent);
}

// The time-outs the port is given. With both totals of a direction at 0 the port would wait
// until every byte has come or gone, however long the line stays silent; the limit that the
// interface promises takes their place. A read interval of MAXDWORD with totals of 0 would
// return at once instead; with the limit as total it waits out the limit for the first byte,
// as the interface's meaning of an interval has it.
COMMTIMEOUTS PortTimeouts(const SerialTimeouts& timeouts)
{
    COMMTIMEOUTS port{};
    port.ReadIntervalTimeout = timeouts.nReadIntervalMs;
    port.ReadTotalTimeoutMultiplier = timeouts.nReadTotalMultiplierMs;
    port.ReadTotalTimeoutConstant = timeouts.nReadTotalConstantMs;
    port.WriteTotalTimeoutMultiplier = timeouts.nWriteTotalMultiplierMs;
    port.WriteTotalTimeoutConstant = timeouts.nWriteTotalConstantMs;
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
        m_timeouts.nReadIntervalMs = port.ReadIntervalTimeout;
        m_timeouts.nReadTotalMultiplierMs = port.ReadTotalTimeoutMultiplier;
        m_timeouts.nReadTotalConstantMs = port.ReadTotalTimeoutConstant;
        m_timeouts.nWriteTotalMultiplierMs = port.WriteTotalTimeoutMultiplier;
        m_timeouts.nWriteTotalConstantMs = port.WriteTotalTimeoutConstant;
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
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!::GetCommState(m_port.Get(), &dcb))
            return false;
        LineSettingsFromDcb(dcb, pSettings);
        return true;
    }

    bool SetLineSettings(const SerialLineSettings& settings) override
    {
        // Read first, so the block's fields that the settings do not carry stay as they are.
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!::GetCommState(m_port.Get(), &dcb)) {
            dcb = DCB{};
            dcb.DCBlength = sizeof(dcb);
        }
        DcbFromLineSettings(settings, &dcb);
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
        if (pnWritten)
            *pnWritten = 0;
        if (!pData && nBytes != 0)
            return false;
        DWORD nDone = 0;
        if (!::WriteFile(m_port.Get(), pData, nBytes, &nDone, nullptr))
            return false;
        if (pnWritten)
            *pnWritten = nDone;
        return true;
    }

    bool Read(uint8_t* pData, uint32_t nBytes, uint32_t* pnRead) override
    {
        if (pnRead)
            *pnRead = 0;
        if (!pData && nBytes != 0)
            return false;
        DWORD nDone = 0;
        if (!::ReadFile(m_port.Get(), pData, nBytes, &nDone, nullptr))
            return false;
        // A driver never reports more than it was asked for; the count is checked all the same
        // before a caller sizes anything by it.
        if (pnRead)
            *pnRead = nDone <= nBytes ? nDone : nBytes;
        return true;
    }

private:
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
