#pragma once

#include "platform/d2xx.h"

// Passes every D2XX operation on to another implementation. A decorator derives from it and
// writes only what it changes: the operations it treats in a way of its own, or Around, which
// every call passes through on its way (a lock held for the call, a count of calls).
class CForwardingD2xx : public ID2xx {
public:
    // inner must outlive this object.
    explicit CForwardingD2xx(ID2xx& inner) : m_inner(inner) {}

    D2xxStatus ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags) override
    {
        return Forward([&] { return m_inner.ListDevicesCount(pnDevices, dwFlags); });
    }
    D2xxStatus ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags) override
    {
        return Forward([&] { return m_inner.ListDeviceSerial(nIndex, pszSerial, dwFlags); });
    }
    D2xxStatus Open(uint32_t nIndex, D2xxHandle* phFtdi) override
    {
        return Forward([&] { return m_inner.Open(nIndex, phFtdi); });
    }
    D2xxStatus CreateDeviceInfoList(uint32_t* pnDevices) override
    {
        return Forward([&] { return m_inner.CreateDeviceInfoList(pnDevices); });
    }
    D2xxStatus GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                   uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                   char* pszDescription, D2xxHandle* phFtdi) override
    {
        return Forward([&] {
            return m_inner.GetDeviceInfoDetail(nIndex, pdwFlags, pdwType, pdwId, pdwLocId,
                                               pszSerial, pszDescription, phFtdi);
        });
    }
    D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi) override
    {
        return Forward([&] { return m_inner.OpenByLocation(dwLocId, dwFlags, phFtdi); });
    }
    D2xxStatus GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort) override
    {
        return Forward([&] { return m_inner.GetComPortNumber(hFtdi, plComPort); });
    }
    D2xxStatus ResetDevice(D2xxHandle hFtdi) override
    {
        return Forward([&] { return m_inner.ResetDevice(hFtdi); });
    }
    D2xxStatus GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes) override
    {
        return Forward([&] { return m_inner.GetQueueStatus(hFtdi, pnRxBytes); });
    }
    D2xxStatus Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead) override
    {
        return Forward([&] { return m_inner.Read(hFtdi, pBuffer, nToRead, pnRead); });
    }
    D2xxStatus Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                     uint32_t* pnWritten) override
    {
        return Forward([&] { return m_inner.Write(hFtdi, pBuffer, nToWrite, pnWritten); });
    }
    D2xxStatus SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                uint32_t nOutTransferSize) override
    {
        return Forward(
            [&] { return m_inner.SetUSBParameters(hFtdi, nInTransferSize, nOutTransferSize); });
    }
    D2xxStatus SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                        uint8_t cErrorChar, uint8_t bErrorEnable) override
    {
        return Forward([&] {
            return m_inner.SetChars(hFtdi, cEventChar, bEventEnable, cErrorChar, bErrorEnable);
        });
    }
    D2xxStatus SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                           uint32_t nWriteTimeoutMs) override
    {
        return Forward([&] { return m_inner.SetTimeouts(hFtdi, nReadTimeoutMs, nWriteTimeoutMs); });
    }
    D2xxStatus SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs) override
    {
        return Forward([&] { return m_inner.SetLatencyTimer(hFtdi, nTimerMs); });
    }
    D2xxStatus SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode) override
    {
        return Forward([&] { return m_inner.SetBitMode(hFtdi, nPinMask, nMode); });
    }
    D2xxStatus Close(D2xxHandle hFtdi) override
    {
        return Forward([&] { return m_inner.Close(hFtdi); });
    }

protected:
    ~CForwardingD2xx() = default;

    // One call on its way to the inner implementation; calling it makes the call. It refers to
    // the caller's lambda and lives no longer than the call.
    class CCall {
    public:
        template <class F>
        explicit CCall(F& call)
            : m_pCall(&call), m_pInvoke([](void* p) { return (*static_cast<F*>(p))(); })
        {}
        D2xxStatus operator()() const { return m_pInvoke(m_pCall); }

    private:
        void* m_pCall;
        D2xxStatus (*m_pInvoke)(void*);
    };

    // Every forwarded call passes through here; by default it only makes the call.
    virtual D2xxStatus Around(const CCall& call) { return call(); }

    ID2xx& Inner() const { return m_inner; }

private:
    template <class F> D2xxStatus Forward(F call) { return Around(CCall(call)); }

    ID2xx& m_inner;
};
