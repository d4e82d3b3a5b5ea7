#pragma once

#include "platform/resource_source.h"

// The resources of one loaded module through the Win32 resource functions (FindResourceW,
// LoadResource, SizeofResource, LockResource, FreeResource). Null module: the program's own.
class CWin32ModuleResources final : public IResourceSource {
public:
    explicit CWin32ModuleResources(void* hModule = nullptr);

    ResourceHandle Find(const wchar_t* pszType, uint16_t wId) override;
    ResourceHandle Load(ResourceHandle hFound) override;
    uint64_t Size(ResourceHandle hFound) override;
    const uint8_t* Lock(ResourceHandle hLoaded) override;
    void Free(ResourceHandle hLoaded) override;

private:
    void* m_hModule;
};

// The program's own resources, for as long as the program runs.
IResourceSource& Win32OwnResources();
