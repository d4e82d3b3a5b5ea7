#pragma once

#include "platform/d2xx.h"
#include "platform/trace_sink.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// The D2XX operations of another implementation, each call recorded as one line after it
// returned: "write <hex>" with the bytes handed to the write, "read <n> <hex>" with the n
// bytes asked for and the bytes that came (lowercase hex, no separators), every other call by
// its role name and its arguments ("set-bit-mode 0x00 0x02", "queue-status 3"), and
// " status=<n>" added to the line of a call that failed. The record is the same whatever is
// behind it (the real library, the Linux backend, the simulated display), so a user's failed
// update can be set beside a simulated one line by line.
//
// It sits at the root of platform/ because it needs nothing but the boundary it wraps: the
// terminal program puts it over the hardware backend, the simulator over its own bridge.
class CTracingD2xx final : public ID2xx {
public:
    // Both must outlive this object.
    CTracingD2xx(ID2xx& inner, ITraceSink& sink) : CTracingD2xx(inner, inner, sink) {}
    // The same over the two parts of the library where they are separate objects (a test's
    // doubles of each); all three must outlive this object.
    CTracingD2xx(ID2xxDeviceList& list, ID2xxChannel& channel, ITraceSink& sink)
        : m_list(list), m_channel(channel), m_sink(sink)
    {}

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

    // Lowercase hex of n bytes, no separators.
    static std::string Hex(const uint8_t* p, size_t n);

private:
    D2xxStatus Trace(std::string line, D2xxStatus status);

    ID2xxDeviceList& m_list;
    ID2xxChannel& m_channel;
    ITraceSink& m_sink;
};

// A trace written to a file as it happens, each line flushed, so that what led up to a hang or
// a crash is on disk.
class CTraceFile final : public ITraceSink {
public:
    // False when the file cannot be created (it is truncated when it exists).
    bool Open(const std::string& path);
    bool IsOpen() const { return m_file != nullptr; }
    // False once a line could not be written.
    bool Good() const { return m_bGood; }

    void Line(std::string line) override;

private:
    std::mutex m_mutex;
    std::unique_ptr<FILE, int (*)(FILE*)> m_file{nullptr, &std::fclose};
    bool m_bGood = true;
};
