#include "standins/common/standin_display.h"

#include "core/utf8.h"
#include "platform/forwarding_d2xx.h"
#include "sim/sim_display.h"
#include "sim/sim_display_options.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Splits the options at white space; double quotes keep a value with spaces (a folder) whole.
std::vector<std::string> SplitOptions(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    bool bInWord = false, bQuoted = false;
    for (const char c : text) {
        if (c == '"') {
            bQuoted = !bQuoted;
            bInWord = true;
        } else if (!bQuoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (bInWord)
                args.push_back(current);
            current.clear();
            bInWord = false;
        } else {
            current.push_back(c);
            bInWord = true;
        }
    }
    if (bInWord)
        args.push_back(current);
    return args;
}

struct ParsedOptions {
    SimDisplayOptions display;
    std::wstring dumpDir;
    std::wstring unplugEvent; // the named event that unplugs the display once it is set
};

bool ParseOptions(const std::string& text, ParsedOptions& parsed, std::string& error)
{
    if (std::count(text.begin(), text.end(), '"') % 2 != 0) {
        error = "unmatched quote";
        return false;
    }
    const std::vector<std::string> args = SplitOptions(text);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dump-flash") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--dump-flash needs a folder";
                return false;
            }
            parsed.dumpDir = FromUtf8(args[++i]);
            continue;
        }
        if (args[i] == "--unplug-event") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "--unplug-event needs a name";
                return false;
            }
            parsed.unplugEvent = FromUtf8(args[++i]);
            continue;
        }
        const int applied = ApplySimDisplayOption(args, i, parsed.display, error);
        if (applied < 0)
            return false;
        if (applied == 0) {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
    }
    return true;
}

bool WriteFile(const std::filesystem::path& path, const uint8_t* pData, size_t nCount)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nCount));
    file.close();
    return !file.fail();
}

class CStandinDisplay;

// Every call into the display holds its lock and first brings its clock up to real time: the
// programs that call the stand-ins wait on the real clock, and the display's busy times (an
// erase, status input 5) must pass while they do. The modelled costs of each call come on top.
class CEntry {
public:
    explicit CEntry(CStandinDisplay& owner);

private:
    std::lock_guard<std::mutex> m_lock;
};

class CStandinD2xx final : public CForwardingD2xx {
public:
    CStandinD2xx(CStandinDisplay& owner, ID2xx& d2xx) : CForwardingD2xx(d2xx), m_owner(owner) {}

private:
    D2xxStatus Around(const CCall& call) override
    {
        CEntry entry(m_owner);
        return call();
    }

    CStandinDisplay& m_owner;
};

class CStandinCamera final : public ICameraLibrary {
public:
    CStandinCamera(CStandinDisplay& owner, ICameraLibrary& camera)
        : m_owner(owner), m_camera(camera)
    {}

    CameraHandle Open(uint32_t nIndex) override
    {
        CEntry entry(m_owner);
        const CameraHandle hCamera = m_camera.Open(nIndex);
        // Every discovery that finds the display opens its camera interface once: the count
        // tells how often the program looked for it.
        if (hCamera != kCameraHandleInvalid)
            ++m_nOpens;
        return hCamera;
    }
    // Called with the lock held.
    uint32_t Opens() const { return m_nOpens; }
    void Close(CameraHandle hCamera) override
    {
        CEntry entry(m_owner);
        m_camera.Close(hCamera);
    }
    bool GetVersion(CameraHandle hCamera, uint16_t* pwInfo1, uint16_t* pwInfo2, uint16_t* pwInfo3,
                    uint16_t* pwFX3FwVersion) override
    {
        CEntry entry(m_owner);
        return m_camera.GetVersion(hCamera, pwInfo1, pwInfo2, pwInfo3, pwFX3FwVersion);
    }
    UsbDeviceHandle GetUsbDeviceHandle(CameraHandle hCamera) override
    {
        CEntry entry(m_owner);
        return m_camera.GetUsbDeviceHandle(hCamera);
    }

private:
    CStandinDisplay& m_owner;
    ICameraLibrary& m_camera;
    uint32_t m_nOpens = 0;
};

class CStandinUsbAccess final : public IUsbAccessLibrary {
public:
    CStandinUsbAccess(CStandinDisplay& owner, IUsbAccessLibrary& usb) : m_owner(owner), m_usb(usb)
    {}

    bool GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer, uint32_t nBufferSize,
                                    uint32_t* pnLength) override
    {
        CEntry entry(m_owner);
        return m_usb.GetConfigurationDescriptor(hUsb, pBuffer, nBufferSize, pnLength);
    }
    bool VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType, uint8_t bRequest,
                              uint16_t wValue, uint16_t wIndex, uint16_t wLength, uint8_t* pData,
                              uint32_t* pnTransferred) override
    {
        CEntry entry(m_owner);
        return m_usb.VendorOrClassRequest(hUsb, bRequestType, bRequest, wValue, wIndex, wLength,
                                          pData, pnTransferred);
    }
    // The simulated library keeps the error per thread, as the real one's GetLastError does.
    uint32_t GetLastError() override { return m_usb.GetLastError(); }

private:
    CStandinDisplay& m_owner;
    IUsbAccessLibrary& m_usb;
};

class CStandinDisplay {
public:
    explicit CStandinDisplay(const ParsedOptions& options)
        : m_display(options.display), m_dumpDir(options.dumpDir), m_d2xx(*this, m_display.Bus()),
          m_camera(*this, m_display.Fx3()), m_usb(*this, m_display.Fx3()),
          m_lastSync(std::chrono::steady_clock::now())
    {
        if (!options.unplugEvent.empty())
            WatchUnplugEvent(options.unplugEvent);
    }
    CStandinDisplay(const CStandinDisplay&) = delete;
    CStandinDisplay& operator=(const CStandinDisplay&) = delete;

    ID2xx& D2xx() { return m_d2xx; }
    ICameraLibrary& Camera() { return m_camera; }
    IUsbAccessLibrary& UsbAccess() { return m_usb; }
    const std::wstring& DumpDir() const { return m_dumpDir; }

    std::mutex& Mutex() { return m_mutex; }

    // Called with the lock held.
    void FollowRealTime()
    {
        const auto now = std::chrono::steady_clock::now();
        m_display.Clock().Advance(
            std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastSync));
        m_lastSync = now;
    }

    // Called with the lock held.
    int Dump(const std::filesystem::path& dir)
    {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        CSimFx3& fx3 = m_display.Fx3();
        const std::vector<uint8_t> fx3Flash = fx3.ReadFlash(0, fx3.WrittenExtent());
        const CNorFlash& flash = m_display.Bridge().Flash();
        // Whole blocks, up to the last one that holds anything but erased bytes.
        uint32_t nEnd = 0;
        for (uint32_t nBlock = 0; nBlock < CNorFlash::kSize / CNorFlash::kBlockSize; ++nBlock) {
            const uint8_t* p = flash.Data() + size_t{nBlock} * CNorFlash::kBlockSize;
            for (uint32_t i = 0; i < CNorFlash::kBlockSize; ++i) {
                if (p[i] != 0xFF) {
                    nEnd = (nBlock + 1) * CNorFlash::kBlockSize;
                    break;
                }
            }
        }
        // How the program drove the bridge's MPSSE channel: the number of its USB writes and
        // the largest one tell one round trip per bus byte from whole streams.
        CSimFtdiChannel& channel = m_display.Bridge().Channel(0);
        const std::string link = "usb-writes " + std::to_string(channel.UsbWrites()) +
                                 "\nlargest-write " + std::to_string(channel.LargestWrite()) + "\n";
        const std::string opens = "camera-opens " + std::to_string(m_camera.Opens()) + "\n";
        const bool bOk = WriteFile(dir / L"fx3-flash.bin", fx3Flash.data(), fx3Flash.size()) &&
                         WriteFile(dir / L"display-flash.bin", flash.Data(), nEnd) &&
                         WriteFile(dir / L"display-link.txt",
                                   reinterpret_cast<const uint8_t*>(link.data()), link.size()) &&
                         WriteFile(dir / L"camera.txt",
                                   reinterpret_cast<const uint8_t*>(opens.data()), opens.size());
        return bOk ? 0 : -2;
    }

private:
    // Once the named event is set (by a test driver in another process of the same session),
    // the display is unplugged and the program's windows hear of it as Windows tells them:
    // WM_DEVICECHANGE with DBT_DEVNODES_CHANGED, a few times over, as one unplug brings. The
    // messages are queued before the display lock is let go, so the program's window hears of
    // the unplug before any call can find the display gone.
    void WatchUnplugEvent(const std::wstring& name)
    {
        HANDLE hEvent = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (hEvent == nullptr) {
            std::fprintf(stderr, "vqd-standin-display: cannot make the event of --unplug-event\n");
            return;
        }
        std::thread([this, hEvent] {
            // Waits in slices: the process may end at any time, and takes the thread with it.
            DWORD dwWait = WAIT_TIMEOUT;
            while (dwWait == WAIT_TIMEOUT)
                dwWait = WaitForSingleObject(hEvent, 1000);
            CloseHandle(hEvent);
            if (dwWait != WAIT_OBJECT_0)
                return;
            std::lock_guard lock(m_mutex);
            FollowRealTime();
            m_display.Unplug();
            EnumWindows(TellOfDeviceChange, 0);
        }).detach();
    }

    static BOOL CALLBACK TellOfDeviceChange(HWND hWnd, LPARAM /*lParam*/)
    {
        constexpr WPARAM kDbtDevNodesChanged = 0x0007;
        DWORD dwProcess = 0;
        GetWindowThreadProcessId(hWnd, &dwProcess);
        if (dwProcess == GetCurrentProcessId()) {
            for (int n = 0; n < 3; ++n)
                SendNotifyMessageW(hWnd, WM_DEVICECHANGE, kDbtDevNodesChanged, 0);
        }
        return TRUE;
    }

    CSimDisplay m_display;
    std::wstring m_dumpDir;
    CStandinD2xx m_d2xx;
    CStandinCamera m_camera;
    CStandinUsbAccess m_usb;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_lastSync;
};

CEntry::CEntry(CStandinDisplay& owner) : m_lock(owner.Mutex())
{
    owner.FollowRealTime();
}

std::once_flag g_buildOnce;
// Lives until the process ends (or the DLL is unloaded, which its pin prevents): every stand-in
// of the process reaches this one display. DllMain dumps and frees it.
CStandinDisplay* g_pDisplay = nullptr;

void Say(const std::string& text)
{
    std::fprintf(stderr, "vqd-standin-display: %s\n", text.c_str());
    std::fflush(stderr);
}

CStandinDisplay* Display()
{
    std::call_once(g_buildOnce, [] {
        // One display for the whole process: the stand-ins may be loaded and unloaded, the
        // display and its flash stay.
        HMODULE hPinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&Display), &hPinned);

        std::string text;
        const DWORD nNeeded = GetEnvironmentVariableW(L"VQD_SIM_OPTIONS", nullptr, 0);
        if (nNeeded > 0) {
            std::wstring wide(nNeeded, L'\0');
            const DWORD n = GetEnvironmentVariableW(L"VQD_SIM_OPTIONS", wide.data(), nNeeded);
            if (n >= nNeeded) {
                Say("VQD_SIM_OPTIONS changed while it was read; the stand-ins fail");
                return;
            }
            wide.resize(n);
            text = ToUtf8(wide);
        }
        ParsedOptions options;
        std::string error;
        if (!ParseOptions(text, options, error)) {
            Say("VQD_SIM_OPTIONS \"" + text + "\": " + error + "; the stand-ins fail");
            return;
        }
        g_pDisplay = new CStandinDisplay(options);
    });
    return g_pDisplay;
}

} // namespace

VQD_STANDIN_API ID2xx* VqdStandinD2xx()
{
    CStandinDisplay* pDisplay = Display();
    return pDisplay != nullptr ? &pDisplay->D2xx() : nullptr;
}

VQD_STANDIN_API ICameraLibrary* VqdStandinCamera()
{
    CStandinDisplay* pDisplay = Display();
    return pDisplay != nullptr ? &pDisplay->Camera() : nullptr;
}

VQD_STANDIN_API IUsbAccessLibrary* VqdStandinUsbAccess()
{
    CStandinDisplay* pDisplay = Display();
    return pDisplay != nullptr ? &pDisplay->UsbAccess() : nullptr;
}

VQD_STANDIN_API int VqdStandinDumpFlash(const wchar_t* pszDir)
{
    CStandinDisplay* pDisplay = Display();
    if (pDisplay == nullptr)
        return -1;
    const std::wstring dir = pszDir != nullptr ? std::wstring(pszDir) : pDisplay->DumpDir();
    if (dir.empty())
        return -1;
    std::lock_guard lock(pDisplay->Mutex());
    return pDisplay->Dump(std::filesystem::path(dir));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH && g_pDisplay != nullptr) {
        // The process is ending. Its other threads are gone, perhaps in the middle of a call:
        // the flash is dumped only when no call holds the display.
        if (g_pDisplay->Mutex().try_lock()) {
            if (!g_pDisplay->DumpDir().empty() &&
                g_pDisplay->Dump(std::filesystem::path(g_pDisplay->DumpDir())) != 0)
                Say("cannot write the flash dump");
            g_pDisplay->Mutex().unlock();
        } else {
            Say("a call was still running at exit; no flash dump");
        }
        // When the process ends, its memory goes with it; only an unload frees the display.
        if (pReserved == nullptr) {
            delete g_pDisplay;
            g_pDisplay = nullptr;
        }
    }
    return TRUE;
}
