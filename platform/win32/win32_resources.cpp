#include "platform/win32/win32_resources.h"

#include <windows.h>

namespace {

HMODULE AsModule(void* hModule)
{
    return static_cast<HMODULE>(hModule);
}

// The resource functions take handles that are not const; the interface hands them out as
// opaque const pointers.
HRSRC AsFound(ResourceHandle h)
{
    return static_cast<HRSRC>(const_cast<void*>(h));
}

HGLOBAL AsLoaded(ResourceHandle h)
{
    return static_cast<HGLOBAL>(const_cast<void*>(h));
}

} // namespace

CWin32ModuleResources::CWin32ModuleResources(void* hModule)
    : m_hModule(hModule != nullptr ? hModule : static_cast<void*>(GetModuleHandleW(nullptr)))
{}

ResourceHandle CWin32ModuleResources::Find(const wchar_t* pszType, uint16_t wId)
{
    if (pszType == nullptr)
        return nullptr;
    return FindResourceW(AsModule(m_hModule), MAKEINTRESOURCEW(wId), pszType);
}

ResourceHandle CWin32ModuleResources::Load(ResourceHandle hFound)
{
    if (hFound == nullptr)
        return nullptr;
    return LoadResource(AsModule(m_hModule), AsFound(hFound));
}

uint64_t CWin32ModuleResources::Size(ResourceHandle hFound)
{
    if (hFound == nullptr)
        return 0;
    return SizeofResource(AsModule(m_hModule), AsFound(hFound));
}

const uint8_t* CWin32ModuleResources::Lock(ResourceHandle hLoaded)
{
    if (hLoaded == nullptr)
        return nullptr;
    return static_cast<const uint8_t*>(LockResource(AsLoaded(hLoaded)));
}

void CWin32ModuleResources::Free(ResourceHandle hLoaded)
{
    // Resources of a loaded module stay mapped with it; FreeResource is kept for symmetry with
    // Load and does nothing on the 32- and 64-bit systems.
    if (hLoaded != nullptr)
        FreeResource(AsLoaded(hLoaded));
}

IResourceSource& Win32OwnResources()
{
    static CWin32ModuleResources resources;
    return resources;
}
