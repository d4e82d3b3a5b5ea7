#include "platform/win32/wmi_monitor_source.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <utility>

namespace {

// COM on the calling thread for as long as the object lives, when initialising it worked.
class CComApartment {
public:
    CComApartment() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~CComApartment()
    {
        // S_FALSE (already initialised in this mode) counts as well and is undone as well.
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;

    bool Ok() const { return SUCCEEDED(m_hr); }

private:
    HRESULT m_hr;
};

// One reference to a COM interface, released with the object.
template <typename T> class CComRef {
public:
    CComRef() = default;
    ~CComRef() { Reset(); }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    // For the out-parameter of a call that hands out a reference.
    T** Put()
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

class CBstr {
public:
    explicit CBstr(const wchar_t* psz) : m_bstr(::SysAllocString(psz)) {}
    ~CBstr() { ::SysFreeString(m_bstr); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;

    BSTR Get() const { return m_bstr; }

private:
    BSTR m_bstr;
};

class CVariant {
public:
    CVariant() { ::VariantInit(&m_var); }
    ~CVariant() { ::VariantClear(&m_var); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;

    VARIANT* Put()
    {
        ::VariantClear(&m_var);
        return &m_var;
    }
    const VARIANT& Get() const { return m_var; }

private:
    VARIANT m_var;
};

// Direct access to an array's elements for as long as the object lives.
class CSafeArrayData {
public:
    explicit CSafeArrayData(SAFEARRAY* pArray) : m_pArray(pArray)
    {
        if (m_pArray && FAILED(::SafeArrayAccessData(m_pArray, &m_pData)))
            m_pData = nullptr;
    }
    ~CSafeArrayData()
    {
        if (m_pData)
            ::SafeArrayUnaccessData(m_pArray);
    }
    CSafeArrayData(const CSafeArrayData&) = delete;
    CSafeArrayData& operator=(const CSafeArrayData&) = delete;

    const void* Data() const { return m_pData; }

private:
    SAFEARRAY* m_pArray;
    void* m_pData = nullptr;
};

// A monitor's state is passed over only when it reads as a boolean false; anything else, a
// missing property included, leaves it active.
bool ActiveOf(const VARIANT& value)
{
    return !(value.vt == VT_BOOL && value.boolVal == VARIANT_FALSE);
}

// The elements of an integer array, each widened to 32 bits. The system's name arrays hold
// 32-bit integers, but the array says what it holds and is read by that, never past its end;
// an array of anything but integers carries no name.
std::optional<std::vector<uint32_t>> FriendlyNameOf(const VARIANT& value)
{
    if (!(value.vt & VT_ARRAY) || (value.vt & VT_BYREF))
        return std::nullopt;
    SAFEARRAY* pArray = value.parray;
    if (!pArray)
        return std::nullopt;
    VARTYPE elementType = VT_EMPTY;
    if (FAILED(::SafeArrayGetVartype(pArray, &elementType)))
        elementType = static_cast<VARTYPE>(value.vt & VT_TYPEMASK);
    size_t nSize = 0;
    switch (elementType) {
    case VT_I1:
    case VT_UI1:
        nSize = 1;
        break;
    case VT_I2:
    case VT_UI2:
        nSize = 2;
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        nSize = 4;
        break;
    default:
        return std::nullopt;
    }
    if (::SafeArrayGetElemsize(pArray) != nSize)
        return std::nullopt;

    // Every element of every dimension, in memory order.
    uint64_t nCount = pArray->cDims == 0 ? 0 : 1;
    for (USHORT nDim = 0; nDim < pArray->cDims; ++nDim) {
        nCount *= pArray->rgsabound[nDim].cElements;
        if (nCount > UINT32_MAX)
            return std::nullopt;
    }
    CSafeArrayData data(pArray);
    if (nCount != 0 && !data.Data())
        return std::nullopt;
    std::vector<uint32_t> elements;
    elements.reserve(static_cast<size_t>(nCount));
    const auto* pBytes = static_cast<const uint8_t*>(data.Data());
    for (uint64_t i = 0; i < nCount; ++i) {
        const uint8_t* pElement = pBytes + i * nSize;
        if (nSize == 1)
            elements.push_back(*pElement);
        else if (nSize == 2)
            elements.push_back(*reinterpret_cast<const uint16_t*>(pElement));
        else
            elements.push_back(*reinterpret_cast<const uint32_t*>(pElement));
    }
    return elements;
}

} // namespace

bool CWmiMonitorSource::EnumerateMonitors(const std::function<bool(const MonitorRecord&)>& visit)
{
    CComApartment apartment;
    if (!apartment.Ok())
        return false;

    CComRef<IWbemLocator> locator;
    if (FAILED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWbemLocator, locator.PutVoid())) ||
        !locator.Get())
        return false;

    const CBstr nameSpace(L"root\\WMI");
    if (!nameSpace.Get())
        return false;
    CComRef<IWbemServices> services;
    if (FAILED(locator->ConnectServer(nameSpace.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                      nullptr, services.Put())) ||
        !services.Get())
        return false;

    if (FAILED(::CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                   RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                   EOAC_NONE)))
        return false;

    const CBstr language(L"WQL");
    const CBstr query(L"Select * From WmiMonitorID");
    if (!language.Get() || !query.Get())
        return false;
    CComRef<IEnumWbemClassObject> enumerator;
    if (FAILED(services->ExecQuery(language.Get(), query.Get(),
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                   enumerator.Put())) ||
        !enumerator.Get())
        return false;

    for (uint32_t nSeen = 0; nSeen < kWmiMaxMonitors; ++nSeen) {
        CComRef<IWbemClassObject> monitor;
        ULONG nReturned = 0;
        const HRESULT hr =
            enumerator->Next(static_cast<long>(m_nNextWaitMs), 1, monitor.Put(), &nReturned);
        if (nReturned == 0 || !monitor.Get()) {
            // The end of the list, or an error that ends it as well; only a wait that ran out
            // leaves the list unread.
            return hr != WBEM_S_TIMEDOUT;
        }

        MonitorRecord record;
        CVariant active;
        monitor->Get(L"Active", 0, active.Put(), nullptr, nullptr);
        record.m_bActive = ActiveOf(active.Get());
        // The name of a monitor that is passed over for its state is not asked for.
        if (record.m_bActive) {
            CVariant name;
            monitor->Get(L"userFriendlyName", 0, name.Put(), nullptr, nullptr);
            record.m_friendlyName = FriendlyNameOf(name.Get());
        }
        if (!visit(record))
            return true;
    }
    return false;
}
