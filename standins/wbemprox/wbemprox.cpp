// A stand-in for the WMI locator library (wbemprox.dll) under Wine, whose own WMI lists no
// WmiMonitorID objects. Copied over the prefix's system32\wbem\wbemprox.dll and loaded as the
// native library (WINEDLLOVERRIDES wbemprox=n), it receives CoCreateInstance(CLSID_WbemLocator)
// and serves root\WMI with the monitors of standin_monitors.h: enough of the locator, the
// services (with the client security that a real WMI proxy carries, so CoSetProxyBlanket
// succeeds on it), the enumerator and the objects for the updater's query, and nothing more.
// A test fixture: never installed with the updater.
#include "core/utf8.h"
#include "standins/wbemprox/standin_monitors.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Counts this library's live COM objects and its outstanding LockServer locks. DllCanUnloadNow
// answers S_OK only when both counts are 0.
std::atomic<long> g_nObjects{0};
std::atomic<long> g_nServerLocks{0};

// A Next that was given no limit still ends, so a test of a caller that waits for ever
// fails instead of hanging.
constexpr DWORD kStallLimitMs = 60000;

// Folds case for comparison against lower-case literals. A null pointer gives an empty string.
std::wstring Lower(const wchar_t* psz)
{
    std::wstring text;
    for (; psz && *psz; ++psz)
        text.push_back(static_cast<wchar_t>(std::towlower(*psz)));
    return text;
}

// Blanks collapsed and case folded, as WQL reads a query.
std::wstring NormalisedQuery(const wchar_t* psz)
{
    std::wstring text;
    // bBlank marks a run of white space that follows some text. A single space is written only
    // when the next character arrives, so leading and trailing blanks vanish. For example, "
    // SELECT\t*  FROM WmiMonitorID " becomes "select * from wmimonitorid".
    bool bBlank = false;
    for (; psz && *psz; ++psz) {
        if (std::iswspace(*psz)) {
            bBlank = !text.empty();
            continue;
        }
        if (bBlank)
            text.push_back(L' ');
        bBlank = false;
        text.push_back(static_cast<wchar_t>(std::towlower(*psz)));
    }
    return text;
}

// Returns nullopt only when the variable is unset. A value that is set but empty or unreadable
// gives an empty string.
std::optional<std::string> Environment(const wchar_t* pszName)
{
    // With no buffer, the call returns the size the value needs, including its terminating null.
    const DWORD nSize = ::GetEnvironmentVariableW(pszName, nullptr, 0);
    if (nSize == 0)
        return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                          : std::optional<std::string>("");
    std::wstring value(nSize, L'\0');
    const DWORD nLength = ::GetEnvironmentVariableW(pszName, value.data(), nSize);
    // On success the second call returns the length without the null, which is below nSize. If the
    // value grew between the two calls, the call returns a size of at least nSize, and the string
    // is emptied rather than read truncated.
    value.resize(nLength < nSize ? nLength : 0);
    return ToUtf8(value);
}

// IUnknown for an object of this library that implements Interfaces, the first of which also
// answers for IUnknown: references counted from 1, the object deleted at the last Release and
// counted among the library's live objects while it lives.
template <typename... Interfaces> class CStandinComObject : public Interfaces... {
public:
    CStandinComObject(const CStandinComObject&) = delete;
    CStandinComObject& operator=(const CStandinComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is always answered through the first interface, so every query for IUnknown on
        // one object yields the same pointer, as COM identity requires. The fold then tries each
        // interface in order and stops at the first match.
        if (riid == IID_IUnknown)
            *ppv = static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this);
        else if (!(Offer<Interfaces>(riid, ppv) || ...))
            return E_NOINTERFACE;
        // The reference handed out through ppv belongs to the caller, who must release it.
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // The decrement and the read are one atomic step, so two threads releasing at once cannot
        // both see 0.
        const ULONG nLeft = --m_nRefs;
        if (nLeft == 0)
            delete this;
        return nLeft;
    }

protected:
    // Construction is protected, so only the derived classes below create objects. Each creator
    // owns the initial reference.
    CStandinComObject() { ++g_nObjects; }
    virtual ~CStandinComObject() { --g_nObjects; }

private:
    template <typename Interface> bool Offer(REFIID riid, void** ppv)
    {
        // Casting this to the interface selects that base's subobject, which is the pointer COM
        // expects for that IID.
        if (riid != __uuidof(Interface))
            return false;
        *ppv = static_cast<Interface*>(this);
        return true;
    }

    // Starts at 1 for the creator's reference. The factories drop it once QueryInterface has given
    // the caller its own.
    std::atomic<ULONG> m_nRefs{1};
};

// One WmiMonitorID object.
class CMonitorObject final : public CStandinComObject<IWbemClassObject> {
public:
    explicit CMonitorObject(StandinMonitor monitor) : m_monitor(std::move(monitor)) {}

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG, VARIANT* pVal, CIMTYPE* pType,
                                  LONG* plFlavor) override
    {
        if (!wszName)
            return WBEM_E_INVALID_PARAMETER;
        // The VARIANT is initialised first, so that even on WBEM_E_NOT_FOUND the caller holds an
        // empty VARIANT it can clear.
        if (pVal)
            ::VariantInit(pVal);
        if (plFlavor)
            *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
        // Property names match without regard to case.
        const std::wstring name = Lower(wszName);
        if (name == L"active") {
            // A monitor flagged no-active reports the property as missing, not as false.
            if (!m_monitor.bHasActive)
                return WBEM_E_NOT_FOUND;
            if (pType)
                *pType = CIM_BOOLEAN;
            if (pVal) {
                pVal->vt = VT_BOOL;
                pVal->boolVal = m_monitor.record.m_bActive ? VARIANT_TRUE : VARIANT_FALSE;
            }
            return WBEM_S_NO_ERROR;
        }
        if (name == L"userfriendlyname") {
            // WMI hands out an array of uint16 as an array of 32-bit integers.
            if (pType)
                *pType = CIM_UINT16 | CIM_FLAG_ARRAY;
            // A caller that asks only for the type still succeeds.
            if (!pVal)
                return WBEM_S_NO_ERROR;
            if (!m_monitor.record.m_friendlyName) {
                pVal->vt = VT_NULL;
                return WBEM_S_NO_ERROR;
            }
            const std::vector<uint32_t>& elements = *m_monitor.record.m_friendlyName;
            // Each element is already one UTF-16 unit and goes into its own VT_I4 slot. For
            // example, a terminated two-letter name gives three slots, the last of which is 0.
            SAFEARRAY* pArray =
                ::SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(elements.size()));
            if (!pArray)
                return WBEM_E_OUT_OF_MEMORY;
            for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
                LONG nValue = static_cast<LONG>(elements[static_cast<size_t>(i)]);
                ::SafeArrayPutElement(pArray, &i, &nValue);
            }
            // The SAFEARRAY now belongs to the VARIANT, so the caller's VariantClear frees it.
            pVal->vt = VT_ARRAY | VT_I4;
            pVal->parray = pArray;
            return WBEM_S_NO_ERROR;
        }
        // Any property other than these two is reported as not found.
        return WBEM_E_NOT_FOUND;
    }

    // Every remaining IWbemClassObject method answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**,
                                        IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                        IWbemClassObject*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                         IWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }

private:
    // Each object holds its own copy of the monitor, so objects stay valid after the enumerator
    // that made them is released.
    const StandinMonitor m_monitor;
};

// The forward-only result of the query.
class CMonitorEnumerator final : public CStandinComObject<IEnumWbemClassObject> {
public:
    explicit CMonitorEnumerator(std::vector<StandinMonitor> monitors)
        : m_monitors(std::move(monitors))
    {}

    HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                   ULONG* puReturned) override
    {
        if (!apObjects || !puReturned)
            return WBEM_E_INVALID_PARAMETER;
        *puReturned = 0;
        // WBEM_INFINITE, read as a LONG, is -1. Any other negative time-out is refused.
        if (lTimeout < 0 && lTimeout != static_cast<LONG>(WBEM_INFINITE))
            return WBEM_E_INVALID_PARAMETER;
        // Fills up to uCount objects. If the monitors run out first, the call returns WBEM_S_FALSE
        // with *puReturned counting what was filled. For example, two monitors and a uCount of 5
        // give 2 and WBEM_S_FALSE.
        while (*puReturned < uCount) {
            if (m_nNext >= m_monitors.size())
                return WBEM_S_FALSE;
            // m_nNext does not move past a stall, and objects already placed in this call stay
            // counted in *puReturned. The wait is capped: WBEM_INFINITE waits 60000 ms, 5000 waits
            // 5000 ms, and 0 returns at once.
            if (m_monitors[m_nNext].bStall) {
                // The provider never comes back; the stall holds for every later call.
                const DWORD nWait = lTimeout == static_cast<LONG>(WBEM_INFINITE)
                                        ? kStallLimitMs
                                        : static_cast<DWORD>(lTimeout);
                ::Sleep(nWait < kStallLimitMs ? nWait : kStallLimitMs);
                return WBEM_S_TIMEDOUT;
            }
            // Each object starts with one reference, which passes to the caller.
            apObjects[(*puReturned)++] = new CMonitorObject(m_monitors[m_nNext++]);
        }
        return WBEM_S_NO_ERROR;
    }

    // The enumerator is forward-only, so it cannot be rewound.
    HRESULT STDMETHODCALLTYPE Reset() override { return WBEM_E_INVALID_OPERATION; }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

private:
    // A copy of the service's list, so each query gets its own enumerator that starts at the first
    // monitor.
    const std::vector<StandinMonitor> m_monitors;
    size_t m_nNext = 0;
};

// The services of root\WMI, with the client security of a proxy to the WMI service.
class CServices final : public CStandinComObject<IWbemServices, IClientSecurity> {
public:
    explicit CServices(StandinMonitorList list) : m_list(std::move(list)) {}

    // IClientSecurity: CoSetProxyBlanket and CoQueryProxyBlanket come here.
    HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD* pAuthnSvc, DWORD* pAuthzSvc,
                                           OLECHAR** pServerPrincName, DWORD* pAuthnLevel,
                                           DWORD* pImpLevel, void** pAuthInfo,
                                           DWORD* pCapabilities) override
    {
        // Reports the stored settings. No principal name or authentication information is kept, so
        // those come back null.
        if (pAuthnSvc)
            *pAuthnSvc = m_dwAuthnSvc;
        if (pAuthzSvc)
            *pAuthzSvc = m_dwAuthzSvc;
        if (pServerPrincName)
            *pServerPrincName = nullptr;
        if (pAuthnLevel)
            *pAuthnLevel = m_dwAuthnLevel;
        if (pImpLevel)
            *pImpLevel = m_dwImpLevel;
        if (pAuthInfo)
            *pAuthInfo = nullptr;
        if (pCapabilities)
            *pCapabilities = m_dwCapabilities;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown*, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR*,
                                         DWORD dwAuthnLevel, DWORD dwImpLevel, void*,
                                         DWORD dwCapabilities) override
    {
        // Levels above delegate or packet privacy are refused. Any lower value is stored as given,
        // including RPC_C_IMP_LEVEL_DEFAULT (0), which then fails ExecQuery's check.
        if (dwImpLevel > RPC_C_IMP_LEVEL_DELEGATE || dwAuthnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY)
            return E_INVALIDARG;
        m_dwAuthnSvc = dwAuthnSvc;
        m_dwAuthzSvc = dwAuthzSvc;
        m_dwAuthnLevel = dwAuthnLevel;
        m_dwImpLevel = dwImpLevel;
        m_dwCapabilities = dwCapabilities;
        return S_OK;
    }

    // Copying the proxy is not supported, so each caller sets the blanket on this one object.
    HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG,
                                        IWbemContext*, IEnumWbemClassObject** ppEnum) override
    {
        // Null arguments are refused before *ppEnum is touched. After that, *ppEnum is null on
        // every failure.
        if (!ppEnum || !strQueryLanguage || !strQuery)
            return WBEM_E_INVALID_PARAMETER;
        *ppEnum = nullptr;
        // The language is matched without regard to case. Only the one query, after normalisation,
        // is served, so "SELECT * FROM WmiMonitorID WHERE Active=TRUE" gets WBEM_E_INVALID_QUERY.
        if (Lower(strQueryLanguage) != L"wql")
            return WBEM_E_INVALID_QUERY_TYPE;
        if (NormalisedQuery(strQuery) != L"select * from wmimonitorid")
            return WBEM_E_INVALID_QUERY;
        // The WMI service refuses a caller that it may not impersonate, as a proxy whose
        // blanket was left at the identify level is.
        if (m_dwImpLevel < RPC_C_IMP_LEVEL_IMPERSONATE ||
            m_dwAuthnLevel < RPC_C_AUTHN_LEVEL_CONNECT)
            return WBEM_E_ACCESS_DENIED;
        *ppEnum = new CMonitorEnumerator(m_list.monitors);
        return WBEM_S_NO_ERROR;
    }

    // Every other IWbemServices method answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                        IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                       IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                            IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                          IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                               IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                              IEnumWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                   IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                               IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                             IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                  IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                      IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG,
                                                         IWbemContext*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                         IWbemClassObject*, IWbemClassObject**,
                                         IWbemCallResult**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                              IWbemClassObject*, IWbemObjectSink*) override
    {
        return E_NOTIMPL;
    }

private:
    const StandinMonitorList m_list;
    // A new proxy's blanket, as DCOM's defaults leave it for a process that sets none.
    DWORD m_dwAuthnSvc = RPC_C_AUTHN_WINNT;
    DWORD m_dwAuthzSvc = RPC_C_AUTHZ_NONE;
    DWORD m_dwAuthnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
    // Identify is below impersonate, so a caller that never raises the impersonation level through
    // CoSetProxyBlanket gets WBEM_E_ACCESS_DENIED from ExecQuery.
    DWORD m_dwImpLevel = RPC_C_IMP_LEVEL_IDENTIFY;
    DWORD m_dwCapabilities = EOAC_NONE;
};

class CLocator final : public CStandinComObject<IWbemLocator> {
public:
    // Reads both environment variables afresh on every connection, so each connection's services
    // see the values current at that moment.
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR, const BSTR,
                                            const BSTR, LONG, const BSTR, IWbemContext*,
                                            IWbemServices** ppNamespace) override
    {
        if (!ppNamespace || !strNetworkResource)
            return WBEM_E_INVALID_PARAMETER;
        *ppNamespace = nullptr;
        std::wstring nameSpace = Lower(strNetworkResource);
        // The local-machine prefix is optional, and case is ignored, so "\\.\ROOT\WMI" and
        // "root\wmi" are both accepted. Any other machine or namespace is refused.
        if (nameSpace.starts_with(L"\\\\.\\"))
            nameSpace.erase(0, 4);
        if (nameSpace != L"root\\wmi")
            return WBEM_E_INVALID_NAMESPACE;

        std::string error;
        const std::optional<StandinMonitorList> list = ParseStandinMonitors(
            Environment(L"VQD_SIM_MONITORS"), Environment(L"VQD_SIM_OPTIONS"), error);
        // A malformed VQD_SIM_MONITORS fails the connection and names the reason on stderr, so a
        // test set up wrongly does not pass against an empty list.
        if (!list) {
            std::fprintf(stderr, "wbemprox stand-in: VQD_SIM_MONITORS: %s\n", error.c_str());
            return WBEM_E_FAILED;
        }
        // !no-wmi answers exactly as a namespace that does not exist would.
        if (list->bNoWmi)
            return WBEM_E_INVALID_NAMESPACE;
        *ppNamespace = new CServices(*list);
        return WBEM_S_NO_ERROR;
    }
};

class CLocatorFactory final : public CStandinComObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pOuter)
            return CLASS_E_NOAGGREGATION;
        // The locator's own reference is dropped right after QueryInterface. On success the caller
        // holds the only reference; on an unknown riid the locator is deleted at once.
        CLocator* pLocator = new CLocator;
        const HRESULT hr = pLocator->QueryInterface(riid, ppv);
        pLocator->Release();
        return hr;
    }

    // The lock count is read only by DllCanUnloadNow.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL bLock) override
    {
        if (bLock)
            ++g_nServerLocks;
        else
            --g_nServerLocks;
        return S_OK;
    }
};

} // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only CLSID_WbemLocator is served. Each call makes a new factory, and its reference is handed
    // over the same way CreateInstance hands over a locator's.
    if (rclsid != CLSID_WbemLocator)
        return CLASS_E_CLASSNOTAVAILABLE;
    CLocatorFactory* pFactory = new CLocatorFactory;
    const HRESULT hr = pFactory->QueryInterface(riid, ppv);
    pFactory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // Nonzero while any object made here is alive or any lock is held, including objects the
    // caller still holds from enumeration.
    return g_nObjects == 0 && g_nServerLocks == 0 ? S_OK : S_FALSE;
}
