#include "images/firmware/embedded_resources.h"

#include <cwctype>

// Laid down by embedded_images.S from the image files of the build.
extern "C" {
extern const uint8_t vqd_fx3_image[];
extern const uint64_t vqd_fx3_image_size;
extern const uint8_t vqd_display_image[];
extern const uint64_t vqd_display_image_size;
}

namespace {

struct EmbeddedImage {
    uint16_t wId;
    const uint8_t* pData;
    const uint64_t* pnSize;
};

const EmbeddedImage kImages[] = {
    {kFX3ImageResourceId, vqd_fx3_image, &vqd_fx3_image_size},
    {kDispFwImageResourceId, vqd_display_image, &vqd_display_image_size},
};

// Resource type names compare without regard to case, as the Windows resource functions
// compare them, so the same name finds the same image on both platforms.
bool SameTypeName(const wchar_t* pszA, const wchar_t* pszB)
{
    for (; *pszA != 0 && *pszB != 0; ++pszA, ++pszB) {
        if (std::towupper(static_cast<wint_t>(*pszA)) != std::towupper(static_cast<wint_t>(*pszB)))
            return false;
    }
    return *pszA == *pszB;
}

// The images are read-only data of the program: loading, locking and freeing them costs
// nothing, and a found handle is its own loaded handle.
class CEmbeddedResources final : public IResourceSource {
public:
    ResourceHandle Find(const wchar_t* pszType, uint16_t wId) override
    {
        if (pszType == nullptr || !SameTypeName(pszType, kFirmwareResourceType))
            return nullptr;
        for (const EmbeddedImage& image : kImages) {
            if (image.wId == wId)
                return &image;
        }
        return nullptr;
    }
    ResourceHandle Load(ResourceHandle hFound) override { return hFound; }
    uint64_t Size(ResourceHandle hFound) override
    {
        return hFound ? *static_cast<const EmbeddedImage*>(hFound)->pnSize : 0;
    }
    const uint8_t* Lock(ResourceHandle hLoaded) override
    {
        return hLoaded ? static_cast<const EmbeddedImage*>(hLoaded)->pData : nullptr;
    }
    void Free(ResourceHandle) override {}
};

} // namespace

IResourceSource& EmbeddedResources()
{
    static CEmbeddedResources resources;
    return resources;
}
