#pragma once

#include "platform/d2xx.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// Passes every D2XX operation on to another implementation. A decorator derives from it and
// writes only what it changes: the operations it treats in a way of its own, or Around, which
// every call passes through on its way (a lock held for the call, a count of calls, a trace
// line). This is the one place besides the backends that spells out each operation: each one
// is forwarded here together with its name and the way its call reads in a trace, so adding an
// operation touches the interface, the backends and this class.
class CForwardingD2xx : public ID2xx {
public:
    D2xxStatus ListDevicesCount(uint32_t* pnDevices, uint32_t dwFlags) override
    {
        return Forward(
            "ListDevicesCount", m_pList,
            [&](ID2xxDeviceList& d) { return d.ListDevicesCount(pnDevices, dwFlags); },
            [&](D2xxStatus status) {
                const bool bCount = status == kD2xxOk && pnDevices != nullptr;
                return "list-devices-count " + Hex32(dwFlags) + " " +
                       (bCount ? std::to_string(*pnDevices) : std::string("-"));
            });
    }
    D2xxStatus ListDeviceSerial(uint32_t nIndex, char* pszSerial, uint32_t dwFlags) override
    {
        return Forward(
            "ListDeviceSerial", m_pList,
            [&](ID2xxDeviceList& d) { return d.ListDeviceSerial(nIndex, pszSerial, dwFlags); },
            [&](D2xxStatus status) {
                std::string line =
                    "list-device-serial " + std::to_string(nIndex) + " " + Hex32(dwFlags);
                if (status == kD2xxOk && pszSerial != nullptr)
                    line += " " + FieldText(pszSerial, kD2xxListSerialSize);
                return line;
            });
    }
    D2xxStatus Open(uint32_t nIndex, D2xxHandle* phFtdi) override
    {
        return Forward(
            "Open", m_pList, [&](ID2xxDeviceList& d) { return d.Open(nIndex, phFtdi); },
            [&](D2xxStatus) { return "open " + std::to_string(nIndex); });
    }
    D2xxStatus CreateDeviceInfoList(uint32_t* pnDevices) override
    {
        return Forward(
            "CreateDeviceInfoList", m_pList,
            [&](ID2xxDeviceList& d) { return d.CreateDeviceInfoList(pnDevices); },
            [&](D2xxStatus status) {
                const bool bCount = status == kD2xxOk && pnDevices != nullptr;
                return "create-device-info-list " +
                       (bCount ? std::to_string(*pnDevices) : std::string("-"));
            });
    }
    D2xxStatus GetDeviceInfoDetail(uint32_t nIndex, uint32_t* pdwFlags, uint32_t* pdwType,
                                   uint32_t* pdwId, uint32_t* pdwLocId, char* pszSerial,
                                   char* pszDescription, D2xxHandle* phFtdi) override
    {
        return Forward(
            "GetDeviceInfoDetail", m_pList,
            [&](ID2xxDeviceList& d) {
                return d.GetDeviceInfoDetail(nIndex, pdwFlags, pdwType, pdwId, pdwLocId, pszSerial,
                                             pszDescription, phFtdi);
            },
            [&](D2xxStatus status) {
                std::string line = "get-device-info-detail " + std::to_string(nIndex);
                if (status == kD2xxOk && pdwFlags != nullptr && pdwId != nullptr &&
                    pdwLocId != nullptr)
                    line += " " + Hex32(*pdwFlags) + " " + Hex32(*pdwId) + " " + Hex32(*pdwLocId) +
                            " \"" + FieldText(pszSerial, kD2xxDetailSerialSize) + "\" \"" +
                            FieldText(pszDescription, kD2xxDetailDescriptionSize) + "\"";
                return line;
            });
    }
    D2xxStatus OpenByLocation(uint32_t dwLocId, uint32_t dwFlags, D2xxHandle* phFtdi) override
    {
        return Forward(
            "OpenByLocation", m_pList,
            [&](ID2xxDeviceList& d) { return d.OpenByLocation(dwLocId, dwFlags, phFtdi); },
            [&](D2xxStatus) {
                return "open-by-location " + Hex32(dwLocId) + " " + std::to_string(dwFlags);
            });
    }
    D2xxStatus GetComPortNumber(D2xxHandle hFtdi, int32_t* plComPort) override
    {
        return Forward(
            "GetComPortNumber", m_pChannel,
            [&](ID2xxChannel& c) { return c.GetComPortNumber(hFtdi, plComPort); },
            [&](D2xxStatus status) {
                const bool bPort = status == kD2xxOk && plComPort != nullptr;
                return "get-com-port-number" +
                       (bPort ? " " + std::to_string(*plComPort) : std::string());
            });
    }
    D2xxStatus ResetDevice(D2xxHandle hFtdi) override
    {
        return Forward(
            "ResetDevice", m_pChannel, [&](ID2xxChannel& c) { return c.ResetDevice(hFtdi); },
            [](D2xxStatus) { return std::string("reset"); });
    }
    D2xxStatus GetQueueStatus(D2xxHandle hFtdi, uint32_t* pnRxBytes) override
    {
        return Forward(
            "GetQueueStatus", m_pChannel,
            [&](ID2xxChannel& c) { return c.GetQueueStatus(hFtdi, pnRxBytes); },
            [&](D2xxStatus status) {
                const bool bCount = status == kD2xxOk && pnRxBytes != nullptr;
                return "queue-status" + (bCount ? " " + std::to_string(*pnRxBytes) : std::string());
            });
    }
    D2xxStatus Read(D2xxHandle hFtdi, void* pBuffer, uint32_t nToRead, uint32_t* pnRead) override
    {
        return Forward(
            "Read", m_pChannel,
            [&](ID2xxChannel& c) { return c.Read(hFtdi, pBuffer, nToRead, pnRead); },
            [&](D2xxStatus) {
                // Only what the read says it delivered, and never more than was asked for.
                const uint32_t nRead = pnRead != nullptr ? std::min(*pnRead, nToRead) : 0;
                return "read " + std::to_string(nToRead) + " " +
                       Hex(static_cast<const uint8_t*>(pBuffer), nRead);
            });
    }
    D2xxStatus Write(D2xxHandle hFtdi, const void* pBuffer, uint32_t nToWrite,
                     uint32_t* pnWritten) override
    {
        return Forward(
            "Write", m_pChannel,
            [&](ID2xxChannel& c) { return c.Write(hFtdi, pBuffer, nToWrite, pnWritten); },
            [&](D2xxStatus) {
                return "write " + Hex(static_cast<const uint8_t*>(pBuffer), nToWrite);
            });
    }
    D2xxStatus SetUSBParameters(D2xxHandle hFtdi, uint32_t nInTransferSize,
                                uint32_t nOutTransferSize) override
    {
        return Forward(
            "SetUSBParameters", m_pChannel,
            [&](ID2xxChannel& c) {
                return c.SetUSBParameters(hFtdi, nInTransferSize, nOutTransferSize);
            },
            [&](D2xxStatus) {
                return "set-usb-parameters " + std::to_string(nInTransferSize) + " " +
                       std::to_string(nOutTransferSize);
            });
    }
    D2xxStatus SetChars(D2xxHandle hFtdi, uint8_t cEventChar, uint8_t bEventEnable,
                        uint8_t cErrorChar, uint8_t bErrorEnable) override
    {
        return Forward(
            "SetChars", m_pChannel,
            [&](ID2xxChannel& c) {
                return c.SetChars(hFtdi, cEventChar, bEventEnable, cErrorChar, bErrorEnable);
            },
            [&](D2xxStatus) {
                return "set-chars " + Hex8(cEventChar) + " " + std::to_string(bEventEnable) + " " +
                       Hex8(cErrorChar) + " " + std::to_string(bErrorEnable);
            });
    }
    D2xxStatus SetTimeouts(D2xxHandle hFtdi, uint32_t nReadTimeoutMs,
                           uint32_t nWriteTimeoutMs) override
    {
        return Forward(
            "SetTimeouts", m_pChannel,
            [&](ID2xxChannel& c) { return c.SetTimeouts(hFtdi, nReadTimeoutMs, nWriteTimeoutMs); },
            [&](D2xxStatus) {
                return "set-timeouts " + std::to_string(nReadTimeoutMs) + " " +
                       std::to_string(nWriteTimeoutMs);
            });
    }
    D2xxStatus SetLatencyTimer(D2xxHandle hFtdi, uint8_t nTimerMs) override
    {
        return Forward(
            "SetLatencyTimer", m_pChannel,
            [&](ID2xxChannel& c) { return c.SetLatencyTimer(hFtdi, nTimerMs); },
            [&](D2xxStatus) { return "set-latency-timer " + std::to_string(nTimerMs); });
    }
    D2xxStatus SetBitMode(D2xxHandle hFtdi, uint8_t nPinMask, uint8_t nMode) override
    {
        return Forward(
            "SetBitMode", m_pChannel,
            [&](ID2xxChannel& c) { return c.SetBitMode(hFtdi, nPinMask, nMode); },
            [&](D2xxStatus) { return "set-bit-mode " + Hex8(nPinMask) + " " + Hex8(nMode); });
    }
    D2xxStatus Close(D2xxHandle hFtdi) override
    {
        return Forward(
            "Close", m_pChannel, [&](ID2xxChannel& c) { return c.Close(hFtdi); },
            [](D2xxStatus) { return std::string("close"); });
    }

    // Lowercase hex of n bytes, no separators: how a trace shows the bytes of a call.
    static std::string Hex(const uint8_t* p, size_t n);

protected:
    // inner must outlive this object.
    explicit CForwardingD2xx(ID2xx& inner) : m_pList(&inner), m_pChannel(&inner) {}
    // The same over the two parts of the library where they are separate objects; both must
    // outlive this object.
    CForwardingD2xx(ID2xxDeviceList& list, ID2xxChannel& channel)
        : m_pList(&list), m_pChannel(&channel)
    {}
    // Nothing behind it: a call that reaches the inner side returns kD2xxNotSupported without
    // going anywhere. The base of a test double whose Around answers every call itself.
    CForwardingD2xx() = default;
    ~CForwardingD2xx() = default;

    // One call on its way to the inner implementation; calling it makes the call. It refers to
    // the caller's lambdas and lives no longer than the call.
    class CCall {
    public:
        template <class FCall, class FDescribe>
        CCall(const char* pszName, FCall& call, FDescribe& describe)
            : m_pszName(pszName), m_pCall(&call), m_pDescribe(&describe),
              m_pInvoke([](void* p) -> D2xxStatus { return (*static_cast<FCall*>(p))(); }),
              m_pDescribeFn([](void* p, D2xxStatus status) -> std::string {
                  return (*static_cast<FDescribe*>(p))(status);
              })
        {}
        D2xxStatus operator()() const { return m_pInvoke(m_pCall); }
        // The operation's name as the interface spells it ("ListDevicesCount").
        const char* Name() const { return m_pszName; }
        // The call as a trace records it, once it returned status: the role name, the
        // arguments and what came back ("set-bit-mode 0x00 0x02", "queue-status 3"). The
        // status itself is left to the caller.
        std::string Describe(D2xxStatus status) const { return m_pDescribeFn(m_pDescribe, status); }

    private:
        const char* m_pszName;
        void* m_pCall;
        void* m_pDescribe;
        D2xxStatus (*m_pInvoke)(void*);
        std::string (*m_pDescribeFn)(void*, D2xxStatus);
    };

    // Every forwarded call passes through here; by default it only makes the call.
    virtual D2xxStatus Around(const CCall& call) { return call(); }

private:
    // The part is reached only through this null test, so a base with nothing behind it is
    // safe whatever the derived class lets through.
    template <class TInner, class FCall, class FDescribe>
    D2xxStatus Forward(const char* pszName, TInner* pInner, FCall call, FDescribe describe)
    {
        auto invoke = [&]() -> D2xxStatus {
            return pInner != nullptr ? call(*pInner) : kD2xxNotSupported;
        };
        return Around(CCall(pszName, invoke, describe));
    }

    static std::string Hex8(uint32_t v);
    static std::string Hex32(uint32_t v);
    // A fixed string field as the library filled it: up to its NUL, never beyond its size.
    static std::string FieldText(const char* pField, size_t nSize);

    ID2xxDeviceList* m_pList = nullptr;
    ID2xxChannel* m_pChannel = nullptr;
};
