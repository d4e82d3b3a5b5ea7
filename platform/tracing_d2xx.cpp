#include "platform/tracing_d2xx.h"

#include <algorithm>
#include <cstring>

namespace {

std::string Hex8(uint32_t v)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02x", v & 0xFF);
    return text;
}

std::string Hex32(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

// A fixed string field as the library filled it: up to its NUL, never beyond its size.
std::string FieldText(const char* pField, size_t nSize)
{
    if (pField == nullptr)
        return {};
    const void* pNul = std::memchr(pField, '\0', nSize);
    return std::string(pField, pNul ? static_cast<const char*>(pNul) - pField : nSize);
}

} // namespace

std::string CTracingD2xx::Hex(const uint8_t* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    if (p == nullptr)
        return out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0x0F]);
    }
    return out;
}

D2xxStatus CTracingD2xx::Trace(std::string line, D2xxStatus status)
{
    if (status != kD2xxOk)
        line += " status=" + std::to_string(status);
    m_sink.Line(std::move(line));
    return status;
}

D2xxStatus CTracingD2xx::ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags)
{
    const D2xxStatus status = m_list.ListDevicesCount(pnDevices, dwFlags);
    const bool bCount = status == kD2xxOk && pnDevices != nullptr;
    return Trace("list-devices-count " + Hex32(dwFlags) + " " +
                     (bCount ? std::to_string(*pnDevices) : std::string("-")),
                 status);
}

D2xxStatus CTracingD2xx::ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags)
{
    const D2xxStatus status = m_list.ListDeviceSerial(nIndex, pszSerial, dwFlags);
    std::string line = "list-device-serial " + std::to_string(nIndex) + " " + Hex32(dwFlags);
    if (status == kD2xxOk && pszSerial != nullptr)
        line += " " + FieldText(pszSerial, kD2xxListSerialSize);
    return Trace(std::move(line), status);
}

D2xxStatus CTracingD2xx::Open(uint32_t nIndex, D2xxHandle* phFtdi)
{
    return Trace("open " + std::to_string(nIndex), m_list.Open(nIndex, phFtdi));
}

D2xxStatus CTracingD2xx::CreateDeviceInfoList(uint32_t* pnDevices)
{
    const D2xxStatus status = m_list.CreateDeviceInfoList(pnDevices);
    const bool bCount = status == kD2xxOk && pnDevices != nullptr;
    return Trace("create-device-info-list " +
                     (bCount ? std::to_string(*pnDevices) : std::string("-")),
                 status);
}

D2xxStatus CTracingD2xx::GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                             uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                             char* pszDescription, D2xxHandle* phFtdi)
{
    const D2xxStatus status = m_list.GetDeviceInfoDetail(nIndex, pdwFlags, pdwType, pdwId, pdwLocId,
                                                         pszSerial, pszDescription, phFtdi);
    std::string line = "get-device-info-detail " + std::to_string(nIndex);
    if (status == kD2xxOk && pdwFlags != nullptr && pdwId != nullptr && pdwLocId != nullptr)
        line += " " + Hex32(*pdwFlags) + " " + Hex32(*pdwId) + " " + Hex32(*pdwLocId) + " \"" +
                FieldText(pszSerial, kD2xxDetailSerialSize) + "\" \"" +
                FieldText(pszDescription, kD2xxDetailDescriptionSize) + "\"";
    return Trace(std::move(line), status);
}

D2xxStatus CTracingD2xx::OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi)
{
    return Trace("open-by-location " + Hex32(dwLocId) + " " + std::to_string(dwFlags),
                 m_list.OpenByLocation(dwLocId, dwFlags, phFtdi));
}

D2xxStatus CTracingD2xx::GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort)
{
    const D2xxStatus status = m_channel.GetComPortNumber(hFtdi, plComPort);
    const bool bPort = status == kD2xxOk && plComPort != nullptr;
    return Trace("get-com-port-number" + (bPort ? " " + std::to_string(*plComPort) : ""), status);
}

D2xxStatus CTracingD2xx::ResetDevice(D2xxHandle hFtdi)
{
    return Trace("reset", m_channel.ResetDevice(hFtdi));
}

D2xxStatus CTracingD2xx::GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes)
{
    const D2xxStatus status = m_channel.GetQueueStatus(hFtdi, pnRxBytes);
    const bool bCount = status == kD2xxOk && pnRxBytes != nullptr;
    return Trace("queue-status" + (bCount ? " " + std::to_string(*pnRxBytes) : ""), status);
}

D2xxStatus CTracingD2xx::Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead)
{
    const D2xxStatus status = m_channel.Read(hFtdi, pBuffer, nToRead, pnRead);
    // Only what the read says it delivered, and never more than was asked for.
    const uint32_t nRead = pnRead != nullptr ? std::min(*pnRead, nToRead) : 0;
    return Trace("read " + std::to_string(nToRead) + " " +
                     Hex(static_cast<const uint8_t*>(pBuffer), nRead),
                 status);
}

D2xxStatus CTracingD2xx::Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                               uint32_t* pnWritten)
{
    return Trace("write " + Hex(static_cast<const uint8_t*>(pBuffer), nToWrite),
                 m_channel.Write(hFtdi, pBuffer, nToWrite, pnWritten));
}

D2xxStatus CTracingD2xx::SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                          uint32_t nOutTransferSize)
{
    return Trace("set-usb-parameters " + std::to_string(nInTransferSize) + " " +
                     std::to_string(nOutTransferSize),
                 m_channel.SetUSBParameters(hFtdi, nInTransferSize, nOutTransferSize));
}

D2xxStatus CTracingD2xx::SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                                  uint8_t cErrorChar, uint8_t bErrorEnable)
{
    return Trace("set-chars " + Hex8(cEventChar) + " " + std::to_string(bEventEnable) + " " +
                     Hex8(cErrorChar) + " " + std::to_string(bErrorEnable),
                 m_channel.SetChars(hFtdi, cEventChar, bEventEnable, cErrorChar, bErrorEnable));
}

D2xxStatus CTracingD2xx::SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                                     uint32_t nWriteTimeoutMs)
{
    return Trace("set-timeouts " + std::to_string(nReadTimeoutMs) + " " +
                     std::to_string(nWriteTimeoutMs),
                 m_channel.SetTimeouts(hFtdi, nReadTimeoutMs, nWriteTimeoutMs));
}

D2xxStatus CTracingD2xx::SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs)
{
    return Trace("set-latency-timer " + std::to_string(nTimerMs),
                 m_channel.SetLatencyTimer(hFtdi, nTimerMs));
}

D2xxStatus CTracingD2xx::SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode)
{
    return Trace("set-bit-mode " + Hex8(nPinMask) + " " + Hex8(nMode),
                 m_channel.SetBitMode(hFtdi, nPinMask, nMode));
}

D2xxStatus CTracingD2xx::Close(D2xxHandle hFtdi)
{
    return Trace("close", m_channel.Close(hFtdi));
}

bool CTraceFile::Open(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.reset(std::fopen(path.c_str(), "wb"));
    m_bGood = m_file != nullptr;
    return m_bGood;
}

void CTraceFile::Line(std::string line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_file)
        return;
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), m_file.get()) != line.size() ||
        std::fflush(m_file.get()) != 0)
        m_bGood = false;
}
