#include "device/serial_port.h"

namespace {

// Offsets within a frame.
constexpr size_t kOffStart = 0;
constexpr size_t kOffLength = 1;
constexpr size_t kOffConstant = 2;
constexpr size_t kOffDirection = 3;
constexpr size_t kOffCommand = 4;
constexpr size_t kOffReplyCode = 5;
constexpr size_t kOffPayloadLength = 6;
constexpr size_t kOffPayload = 7;

constexpr uint8_t kDirectionReply = 1;
constexpr uint8_t kCommandVersion = 3;

} // namespace

CSerialPort::CSerialPort(ISerialDeviceOpener& opener, uint32_t nPortNumber, uint32_t nRetries)
    : m_nRetries(nRetries)
{
    std::unique_ptr<ISerialDevice> port = opener.Open(nPortNumber);
    if (!port)
        return;
    if (!port->SetQueueSizes(kQueueSize, kQueueSize))
        return;

    // Settings the display does not care about keep what the driver had; if they cannot be
    // read they start from zero, as they would in a fresh control block.
    SerialLineSettings settings{};
    (void)port->GetLineSettings(&settings);
    settings.nBaudRate = 38400;
    settings.nDataBits = 8;
    settings.parity = ESerialParity::Even;
    settings.stopBits = ESerialStopBits::One;
    settings.bBinary = true;
    settings.bParityCheck = true;
    settings.bOutxCtsFlow = false;
    settings.bOutxDsrFlow = false;
    settings.dtrControl = ESerialDtrControl::Disable;
    settings.bDsrSensitivity = false;
    settings.bOutX = false;
    settings.bInX = false;
    if (!port->SetLineSettings(settings))
        return;

    m_hPort = std::move(port);
}

void CSerialPort::Close()
{
    m_hPort.reset();
}

int32_t CSerialPort::QueryVersion(VersionText& abVersion)
{
    // No delay and no flushing between attempts: a reply that arrives late for one request is
    // still read by the next attempt.
    int32_t nStatus = Transact(abVersion);
    for (uint32_t i = 0; nStatus != kSerialOk && i < m_nRetries; ++i)
        nStatus = Transact(abVersion);
    return nStatus;
}

int32_t CSerialPort::Transact(VersionText& abVersion)
{
    if (!m_hPort)
        return kSerialIoFailed;

    uint32_t nWritten = 0;
    if (!m_hPort->Write(kVersionRequest, sizeof(kVersionRequest), &nWritten))
        return kSerialIoFailed;

    std::vector<uint8_t> frame;
    const int32_t nStatus = ReceiveFrame(frame);
    if (nStatus != kSerialOk)
        return nStatus;

    if (ParseVersionReply(frame.data(), frame.size(), abVersion) == kFrameValid)
        return kSerialOk;
    return IsRefusal(frame) ? kSerialRefused : kSerialBadReply;
}

int32_t CSerialPort::ReceiveFrame(std::vector<uint8_t>& frame)
{
    frame.clear();
    if (!m_hPort)
        return kSerialIoFailed;

    // Every read below is bounded by the port's own time-outs. If they cannot be set the reads
    // could wait for a silent display without end, so that counts as a failed call.
    SerialTimeouts timeouts{};
    if (!m_hPort->GetTimeouts(&timeouts))
        return kSerialIoFailed;
    timeouts.nReadIntervalMs = 0;
    timeouts.nReadTotalMultiplierMs = 0;
    auto applyReadLimit = [&](uint32_t nMs) {
        timeouts.nReadTotalConstantMs = nMs;
        return m_hPort->SetTimeouts(timeouts);
    };

    if (!applyReadLimit(kFirstByteLimitMs))
        return kSerialIoFailed;
    uint8_t nStart = 0;
    uint32_t nRead = 0;
    if (!m_hPort->Read(&nStart, 1, &nRead))
        return kSerialIoFailed;
    if (nRead == 0)
        return kSerialNoReply;

    // The length byte is polled in short reads so that the budget counts down in fixed steps.
    if (!applyReadLimit(kLengthPollMs))
        return kSerialIoFailed;
    uint32_t nBudgetMs = kReplyBudgetMs;
    uint8_t nLength = 0;
    for (;;) {
        nRead = 0;
        if (!m_hPort->Read(&nLength, 1, &nRead))
            return kSerialIoFailed;
        if (nRead != 0)
            break;
        nBudgetMs -= kLengthPollMs;
        if (nBudgetMs == 0)
            return kSerialBadReply;
    }

    if (!applyReadLimit(nBudgetMs))
        return kSerialIoFailed;
    if (nLength == 0)
        return kSerialBadReply;
    frame.assign(static_cast<size_t>(nLength) + 2, 0);
    frame[kOffStart] = nStart;
    frame[kOffLength] = nLength;

    // A frame is taken whole or not at all. Bytes that did not come within the budget would
    // stay zero, and a frame whose missing bytes happen to sum right (its checksum among them)
    // would pass the check below with a version the display never sent.
    nRead = 0;
    if (!m_hPort->Read(frame.data() + 2, nLength, &nRead))
        return kSerialIoFailed;
    if (nRead < nLength)
        return kSerialBadReply;

    return CheckFrame(frame.data(), frame.size()) == kFrameValid ? kSerialOk : kSerialBadReply;
}

uint32_t CSerialPort::CheckFrame(const uint8_t* pFrame, size_t nSize)
{
    if (nSize < 3)
        return kFrameShort;
    if (pFrame[kOffStart] != kSerialStartByte)
        return kFrameBadStart;
    const size_t nLength = pFrame[kOffLength];
    if (nSize < nLength + 2)
        return kFrameShort;
    if (pFrame[kOffConstant] != 1)
        return kFrameBadConstant;
    if (nLength < 7)
        return kFrameBadLength;
    // From here the frame holds at least nine bytes, and L >= N + 6 keeps the checksum byte
    // at 7 + N inside it.
    const size_t nPayload = pFrame[kOffPayloadLength];
    if (nLength < nPayload + 6)
        return kFrameBadLength;
    uint8_t nSum = 0;
    for (size_t i = kOffLength; i <= kOffPayloadLength + nPayload; ++i)
        nSum = static_cast<uint8_t>(nSum + pFrame[i]);
    if (pFrame[kOffPayload + nPayload] != nSum)
        return kFrameBadChecksum;
    return kFrameValid;
}

uint32_t CSerialPort::ParseVersionReply(const uint8_t* pFrame, size_t nSize, VersionText& abVersion)
{
    const uint32_t nCheck = CheckFrame(pFrame, nSize);
    if (nCheck != kFrameValid)
        return nCheck;
    if (pFrame[kOffDirection] != kDirectionReply)
        return kFrameBadDirection;
    if (pFrame[kOffCommand] != kCommandVersion)
        return kFrameBadCommand;
    if (pFrame[kOffReplyCode] != kSerialReplyAccepted)
        return kFrameNotAccepted;
    const size_t nPayload = pFrame[kOffPayloadLength];
    if (nPayload != 8 && nPayload != 9)
        return kFrameBadVersionLength;
    for (size_t i = 0; i < kVersionTextSize; ++i)
        abVersion[i] = i < nPayload ? pFrame[kOffPayload + i] : 0;
    return kFrameValid;
}

bool CSerialPort::IsRefusal(const std::vector<uint8_t>& frame)
{
    return CheckFrame(frame.data(), frame.size()) == kFrameValid &&
           frame[kOffDirection] == kDirectionReply && frame[kOffReplyCode] == kSerialReplyRefused &&
           frame[kOffPayloadLength] == 1;
}
