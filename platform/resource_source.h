#pragma once

#include <cstdint>

// The type name under which the firmware images are stored, and their ids.
inline constexpr const wchar_t* kFirmwareResourceType = L"FPGARBF_FILES";
inline constexpr uint16_t kFX3ImageResourceId = 137;
inline constexpr uint16_t kDispFwImageResourceId = 350;

// Opaque handle of a resource as the resource host hands it out: "found" handles come from
// Find, "loaded" handles from Load.
using ResourceHandle = const void*;

// The resources of the program's own module, selected by (type name, 16-bit id). On Windows
// these are the module's resources (find, load, size, lock, free); elsewhere the images are
// linked into the program. A null handle or pointer means failure.
class IResourceSource {
public:
    virtual ResourceHandle Find(const wchar_t* pszType, uint16_t wId) = 0;
    virtual ResourceHandle Load(ResourceHandle hFound) = 0;
    virtual uint64_t Size(ResourceHandle hFound) = 0;
    virtual const uint8_t* Lock(ResourceHandle hLoaded) = 0;
    virtual void Free(ResourceHandle hLoaded) = 0;

protected:
    ~IResourceSource() = default;
};
