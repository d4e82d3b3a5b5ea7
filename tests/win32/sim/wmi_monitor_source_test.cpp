// The WMI monitor list under Wine, through the wbemprox stand-in that cmake/wine-run-sim puts
// into the prefix: the real COM and WMI calls, with the monitors of VQD_SIM_MONITORS.
#include "app/monitor_detection.h"
#include "platform/win32/wmi_monitor_source.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <wbemidl.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets a variable of this process for one test, as the stand-in reads them at each connect.
class CScopedVariable {
public:
    CScopedVariable(const wchar_t* pszName, const wchar_t* pszValue) : m_pszName(pszName)
    {
        ::SetEnvironmentVariableW(m_pszName, pszValue);
    }
    ~CScopedVariable() { ::SetEnvironmentVariableW(m_pszName, nullptr); }
    CScopedVariable(const CScopedVariable&) = delete;
    CScopedVariable& operator=(const CScopedVariable&) = delete;

private:
    const wchar_t* m_pszName;
};

// Runs on a thread of its own, so that every case starts without COM on its thread.
template <typename Fn> auto OnFreshThread(Fn fn)
{
    decltype(fn()) result{};
    std::thread([&] { result = fn(); }).join();
    return result;
}

std::vector<uint32_t> Elements(const wchar_t* psz, bool bTerminated)
{
    std::vector<uint32_t> elements;
    for (; *psz; ++psz)
        elements.push_back(static_cast<uint32_t>(*psz));
    if (bTerminated)
        elements.push_back(0);
    return elements;
}

TEST(WmiMonitorSource, FindsTheDisplayByEitherNameAndNothingElse)
{
    struct Case {
        const wchar_t* monitors;
        uint32_t nFound;
    };
    const Case cases[] = {
        {L"VQ Display", 1},
        {L"TAVO KXPD", 1},
        {L"Other;Generic PnP Monitor;TAVO KXPD", 1},
        {L"VQ Display:inactive", 0},
        {L"VQ Display:inactive;TAVO KXPD", 1},
        {L"VQ Display ", 0},
        {L"VQ Display2", 0},
        {L"vq display", 0},
        {L"TAVO KXP", 0},
        {L"", 0},
        // The name array fills its whole length: read to its end.
        {L"VQ Display:unterminated", 1},
        {L"TAVO KXPD:unterminated", 1},
        {L"VQ Display:no-name", 0},
        // A state that cannot be read does not pass the monitor over.
        {L"VQ Display:no-active", 1},
        // The query cannot be made at all.
        {L"!no-wmi", 0},
    };
    CWmiMonitorSource source;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.monitors)));
        CScopedVariable monitors(L"VQD_SIM_MONITORS", c.monitors);
        EXPECT_EQ(OnFreshThread([&] { return FindMonitor(source); }), c.nFound);
    }
}

TEST(WmiMonitorSource, WithoutAListTheSimulatedDisplaysMonitorIsThere)
{
    CWmiMonitorSource source;
    EXPECT_EQ(OnFreshThread([&] { return FindMonitor(source); }), 1u);
    CScopedVariable options(L"VQD_SIM_OPTIONS", L"--display-version 01.02.00 --fault no-monitor");
    EXPECT_EQ(OnFreshThread([&] { return FindMonitor(source); }), 0u);
}

TEST(WmiMonitorSource, HandsOutEachMonitorAsWmiDescribesItInItsOrder)
{
    CScopedVariable monitors(L"VQD_SIM_MONITORS",
                             L"Ab:unterminated;VQ Display:inactive;Cd:no-name;Ef:no-active");
    CWmiMonitorSource source;
    std::vector<MonitorRecord> seen;
    const bool bListed = OnFreshThread([&] {
        return source.EnumerateMonitors([&](const MonitorRecord& record) {
            seen.push_back(record);
            return true;
        });
    });
    EXPECT_TRUE(bListed);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].m_bActive);
    EXPECT_EQ(seen[0].m_friendlyName, Elements(L"Ab", false));
    // The name of a monitor passed over for its state is not read.
    EXPECT_FALSE(seen[1].m_bActive);
    EXPECT_FALSE(seen[1].m_friendlyName);
    EXPECT_TRUE(seen[2].m_bActive);
    EXPECT_FALSE(seen[2].m_friendlyName);
    EXPECT_TRUE(seen[3].m_bActive);
    EXPECT_EQ(seen[3].m_friendlyName, Elements(L"Ef", true));

    // The first match ends the listing.
    seen.clear();
    OnFreshThread([&] {
        return source.EnumerateMonitors([&](const MonitorRecord& record) {
            seen.push_back(record);
            return false;
        });
    });
    EXPECT_EQ(seen.size(), 1u);
}

TEST(WmiMonitorSource, AnEnumeratorThatStallsEndsTheListingAtTheWaitLimit)
{
    CScopedVariable monitors(L"VQD_SIM_MONITORS", L"Other;!stall;VQ Display");
    CWmiMonitorSource source(300);
    int nSeen = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool bListed = OnFreshThread([&] {
        return source.EnumerateMonitors([&](const MonitorRecord&) {
            ++nSeen;
            return true;
        });
    });
    EXPECT_FALSE(bListed);
    EXPECT_EQ(nSeen, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(OnFreshThread([&] { return FindMonitor(source); }), 0u);
}

TEST(WmiMonitorSource, KeepsTheThreadsComAsItFoundIt)
{
    CScopedVariable monitors(L"VQD_SIM_MONITORS", L"VQ Display");
    CWmiMonitorSource source;

    // A thread without COM is left without it.
    const HRESULT hrAfter = OnFreshThread([&] {
        const uint32_t nFound = FindMonitor(source);
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(hr))
            ::CoUninitialize();
        return nFound == 1 ? hr : E_FAIL;
    });
    EXPECT_EQ(hrAfter, S_OK);

    // A thread in the single-threaded apartment keeps its own initialisation.
    const HRESULT hrStillThere = OnFreshThread([&] {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
            return E_FAIL;
        const uint32_t nFound = FindMonitor(source);
        const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(hr))
            ::CoUninitialize();
        ::CoUninitialize();
        return nFound == 1 ? hr : E_FAIL;
    });
    EXPECT_EQ(hrStillThere, S_FALSE);

    // A thread in the multi-threaded apartment cannot list them.
    const uint32_t nInMta = OnFreshThread([&] {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return 2u;
        const uint32_t nFound = FindMonitor(source);
        ::CoUninitialize();
        return nFound;
    });
    EXPECT_EQ(nInMta, 0u);
}

// The stand-in holds a query to the proxy security that the WMI service asks of its callers,
// so every monitor found above was found through a blanket set as it must be.
TEST(WmiMonitorSource, TheStandInRefusesAQueryWithoutImpersonation)
{
    CScopedVariable monitors(L"VQD_SIM_MONITORS", L"VQ Display");
    const HRESULT hr = OnFreshThread([] {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
            return E_FAIL;
        HRESULT hrQuery = E_FAIL;
        IWbemLocator* pLocator = nullptr;
        if (SUCCEEDED(::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWbemLocator, reinterpret_cast<void**>(&pLocator)))) {
            BSTR nameSpace = ::SysAllocString(L"root\\WMI");
            BSTR language = ::SysAllocString(L"WQL");
            BSTR query = ::SysAllocString(L"Select * From WmiMonitorID");
            IWbemServices* pServices = nullptr;
            if (SUCCEEDED(pLocator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, 0, nullptr,
                                                  nullptr, &pServices))) {
                IEnumWbemClassObject* pEnum = nullptr;
                hrQuery = pServices->ExecQuery(language, query, 0x30, nullptr, &pEnum);
                if (pEnum)
                    pEnum->Release();
                pServices->Release();
            }
            ::SysFreeString(query);
            ::SysFreeString(language);
            ::SysFreeString(nameSpace);
            pLocator->Release();
        }
        ::CoUninitialize();
        return hrQuery;
    });
    EXPECT_EQ(hr, static_cast<HRESULT>(WBEM_E_ACCESS_DENIED));
}

} // namespace
