#pragma once

#include "platform/d2xx.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Passes every D2XX call on to another implementation and counts them; beforeCall, when set,
// sees the number of each call (from 1) before it is passed on, on the calling thread.
class CCountingD2xx final : public ID2xx {
public:
    explicit CCountingD2xx(ID2xx& inner) : m_inner(inner) {}

    std::function<void(uint64_t nCall)> beforeCall;
    uint64_t Calls() const { return m_nCalls.load(); }
    uint64_t Closes() const { return m_nCloses.load(); }

    D2xxStatus ListDevicesCount(uint32_t* pn, uint32_t dwFlags) override
    {
        Count();
        return m_inner.ListDevicesCount(pn, dwFlags);
    }
    D2xxStatus ListDeviceSerial(uint32_t n, char* psz, uint32_t dwFlags) override
    {
        Count();
        return m_inner.ListDeviceSerial(n, psz, dwFlags);
    }
    D2xxStatus Open(uint32_t n, D2xxHandle* ph) override
    {
        Count();
        return m_inner.Open(n, ph);
    }
    D2xxStatus CreateDeviceInfoList(uint32_t* pn) override
    {
        Count();
        return m_inner.CreateDeviceInfoList(pn);
    }
    D2xxStatus GetDeviceInfoDetail(uint32_t n, uint32_t* pdwFlags, uint32_t* pdwType,
                                   uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                   char* pszDescription, D2xxHandle* ph) override
    {
        Count();
        return m_inner.GetDeviceInfoDetail(n, pdwFlags, pdwType, pdwId, pdwLocId, pszSerial,
                                           pszDescription, ph);
    }
    D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* ph) override
    {
        Count();
        return m_inner.OpenByLocation(dwLocId, dwFlags, ph);
    }
    D2xxStatus GetComPortNumber(D2xxHandle h, int32_t* pl) override
    {
        Count();
        return m_inner.GetComPortNumber(h, pl);
    }
    D2xxStatus ResetDevice(D2xxHandle h) override
    {
        Count();
        return m_inner.ResetDevice(h);
    }
    D2xxStatus GetQueueStatus(D2xxHandle h, uint32_t* pn) override
    {
        Count();
        return m_inner.GetQueueStatus(h, pn);
    }
    D2xxStatus Read(D2xxHandle h, void* p, uint32_t n, uint32_t* pnRead) override
    {
        Count();
        return m_inner.Read(h, p, n, pnRead);
    }
    D2xxStatus Write(D2xxHandle h, const void* p, uint32_t n, uint32_t* pnWritten) override
    {
        Count();
        return m_inner.Write(h, p, n, pnWritten);
    }
    D2xxStatus SetUSBParameters(D2xxHandle h, uint32_t nIn, uint32_t nOut) override
    {
        Count();
        return m_inner.SetUSBParameters(h, nIn, nOut);
    }
    D2xxStatus SetChars(D2xxHandle h, uint8_t c1, uint8_t b1, uint8_t c2, uint8_t b2) override
    {
        Count();
        return m_inner.SetChars(h, c1, b1, c2, b2);
    }
    D2xxStatus SetTimeouts(D2xxHandle h, uint32_t nRead, uint32_t nWrite) override
    {
        Count();
        return m_inner.SetTimeouts(h, nRead, nWrite);
    }
    D2xxStatus SetLatencyTimer(D2xxHandle h, uint8_t n) override
    {
        Count();
        return m_inner.SetLatencyTimer(h, n);
    }
    D2xxStatus SetBitMode(D2xxHandle h, uint8_t nMask, uint8_t nMode) override
    {
        Count();
        return m_inner.SetBitMode(h, nMask, nMode);
    }
    D2xxStatus Close(D2xxHandle h) override
    {
        Count();
        ++m_nCloses;
        return m_inner.Close(h);
    }

private:
    void Count()
    {
        const uint64_t n = ++m_nCalls;
        if (beforeCall)
            beforeCall(n);
    }

    ID2xx& m_inner;
    std::atomic<uint64_t> m_nCalls{0};
    std::atomic<uint64_t> m_nCloses{0};
};
