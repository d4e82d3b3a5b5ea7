/*
 * Loads the USB access library from the executable's directory and forwards each USB call through
 * the loaded interface. Load builds the library path, registers the directory for dependency
 * lookup and loads only while no interface is held. Each forwarding call reads the atomic pointer
 * once and fails while it is null; GetLastError then reports module-not-found.
 */
#include "device/usb_access.h"

namespace {

// Error reported by a call made before the library was loaded (ERROR_MOD_NOT_FOUND).
constexpr uint32_t kErrorModuleNotFound = 126;

} // namespace

bool CUsbAccessLibrary::Load()
{
    const size_t nPathLimit = m_loader.PathLimitChars();
    std::wstring path;
    // The path must fit the limit with its terminator: with a limit of 260, a path of 260
    // characters is refused.
    if (!m_loader.GetExecutablePath(path) || path.empty() || path.size() >= nPathLimit)
        return false;

    // The executable's directory is where the library is shipped; its own dependencies are
    // looked for there too, not along the usual search path.
    const size_t nCut = path.find_last_of(L"\\/");
    if (nCut == std::wstring::npos)
        return false;
    // The library path reuses whichever separator the executable path used.
    const wchar_t chSeparator = path[nCut];
    std::wstring directory = path.substr(0, nCut);
    m_loader.AddLibraryDirectory(directory);

    std::wstring libraryPath = directory;
    libraryPath.push_back(chSeparator);
    libraryPath.append(kUsbAccessLibraryFileName);
    if (libraryPath.size() >= nPathLimit)
        return false;

    // The check comes after the path checks, so a path refused above makes Load return false even
    // with the library already loaded.
    if (IsLoaded())
        return true;

    IUsbAccessLibrary* pLibrary = m_loader.LoadAccessLibrary(libraryPath);
    if (pLibrary == nullptr)
        return false;
    m_pLibrary.store(pLibrary);
    return true;
}

bool CUsbAccessLibrary::GetConfigurationDescriptor(UsbDeviceHandle hUsb, uint8_t* pBuffer,
                                                   uint32_t nBufferSize, uint32_t* pnLength)
{
    IUsbAccessLibrary* pLibrary = m_pLibrary.load();
    return pLibrary != nullptr &&
           pLibrary->GetConfigurationDescriptor(hUsb, pBuffer, nBufferSize, pnLength);
}

bool CUsbAccessLibrary::VendorOrClassRequest(UsbDeviceHandle hUsb, uint8_t bRequestType,
                                             uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                             uint16_t wLength, uint8_t* pData,
                                             uint32_t* pnTransferred)
{
    IUsbAccessLibrary* pLibrary = m_pLibrary.load();
    return pLibrary != nullptr &&
           pLibrary->VendorOrClassRequest(hUsb, bRequestType, bRequest, wValue, wIndex, wLength,
                                          pData, pnTransferred);
}

uint32_t CUsbAccessLibrary::GetLastError()
{
    IUsbAccessLibrary* pLibrary = m_pLibrary.load();
    // With no library, callers see the same code a failed library load would give.
    return pLibrary != nullptr ? pLibrary->GetLastError() : kErrorModuleNotFound;
}

bool LoadUsbAccessLibrary(CUsbAccessLibrary& library)
{
    return library.Load();
}
