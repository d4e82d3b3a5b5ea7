/*
 * Implements verify-embedded, which checks the two firmware images compiled into the program
 * without any hardware. A CVerifyingWriter serves as the IResourceDataIO target of each
 * CResourceData. The FX3 resource is only loaded and sized, never executed. Executing the display
 * resource hands its bytes to Write, which decrypts them with DecryptImage as the updater does.
 * The writer keeps the stored length, the body length and the plaintext, from which the CRC after
 * the body is printed.
 */
#include "images/aes_cipher.h"
#include "images/data_info.h"
#include "images/firmware/embedded_resources.h"
#include "images/fx3_image_check.h"
#include "images/image_decrypt.h"
#include "images/resource_data.h"
#include "statuslog/status_log.h"
#include "tools/image_tool/command.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "verify-embedded    check the images built into this program: the FX3 image's size, the "
    "display image as the updater and verify do";

// Stands where the display writer stands: receives the loaded image and decrypts it the way
// the updater does before programming.
class CVerifyingWriter final : public IResourceDataIO {
public:
    // The offered count is recorded before the range check, so m_nStored is set even when the
    // bytes are refused. Counts above the int32_t maximum are refused because DecryptImage takes
    // an int32_t length.
    uint32_t Write(const uint8_t* pData, const uint64_t* pnCount) override
    {
        m_nStored = *pnCount;
        if (*pnCount > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return 87;
        m_plain.assign(static_cast<size_t>(*pnCount), 0);
        int32_t nLength = static_cast<int32_t>(*pnCount);
        // nLength goes in as the stored length and, on success, comes out as the body length.
        // kStatusLogFileName is passed so a failed decryption is logged as the updater's would be.
        if (!DecryptImage(pData, nLength, m_plain.data(), kStatusLogFileName))
            return 8;
        m_nBody = nLength;
        return 0;
    }
    // Only writing is used: the read fills nothing and reports 0.
    uint32_t Read(uint8_t*, const uint64_t*) override { return 0; }

    // m_nStored is the byte count handed to Write; m_nBody is valid only after a successful
    // decryption; m_plain holds the whole decrypted image, with the CRC at offset m_nBody.
    uint64_t m_nStored = 0;
    int32_t m_nBody = 0;
    std::vector<uint8_t> m_plain;
};

int VerifyEmbedded(const std::vector<std::string>& args)
{
    if (!args.empty())
        return Usage(kUsage);

    CVerifyingWriter fx3Sizer;
    {
        // The FX3 image is sent as stored; loading it is all there is to check.
        CResourceData fx3(&fx3Sizer, 0, EmbeddedResources(),
                          static_cast<uint16_t>(g_FX3Info.m_nResourceId), kFirmwareResourceType);
        if (fx3.GetError() != 0) {
            std::printf("embedded FX3 image (FPGARBF_FILES %u): not found (error %u)\n",
                        g_FX3Info.m_nResourceId, fx3.GetError());
            return kExitImageFailed;
        }
        const uint64_t nFx3Size = fx3.GetResourceSize();
        std::printf("embedded FX3 image (FPGARBF_FILES %u): %llu bytes\n", g_FX3Info.m_nResourceId,
                    static_cast<unsigned long long>(nFx3Size));
        // A size fault fails the command; an unusual size only prints a warning and the check goes
        // on.
        if (const std::string strFault = Fx3ImageSizeFault(nFx3Size); !strFault.empty()) {
            std::printf("embedded FX3 image FAILED: %s\n", strFault.c_str());
            return kExitImageFailed;
        }
        if (IsUnusualFx3ImageSize(nFx3Size))
            std::printf("warning: the FX3 images of the display's releases have %llu bytes\n",
                        static_cast<unsigned long long>(kReleaseFx3ImageSize));
    }

    CVerifyingWriter writer;
    CResourceData display(&writer, 0, EmbeddedResources(),
                          static_cast<uint16_t>(g_DispFwInfo.m_nResourceId), kFirmwareResourceType);
    if (display.GetError() != 0) {
        std::printf("embedded display image (FPGARBF_FILES %u): not found (error %u)\n",
                    g_DispFwInfo.m_nResourceId, display.GetError());
        return kExitImageFailed;
    }
    std::printf("embedded display image (FPGARBF_FILES %u): stored length %llu bytes\n",
                g_DispFwInfo.m_nResourceId,
                static_cast<unsigned long long>(display.GetResourceSize()));
    // The layout is judged from the stored size alone, so a layout fault is reported before
    // anything is decrypted.
    if (const std::string strFault = ReleaseImageLayoutFault(display.GetResourceSize());
        !strFault.empty()) {
        std::printf("embedded display image FAILED: not a release image: %s\n", strFault.c_str());
        return kExitImageFailed;
    }
    // On a nonzero result, g_strErrorDetail is printed, the same detail verify prints when
    // DecryptImage fails.
    if (const uint32_t dwResult = display.Execute(); dwResult != 0) {
        std::printf("embedded display image FAILED: %s (result %u, recorded in Status.log)\n",
                    g_strErrorDetail.c_str(), dwResult);
        return kExitImageFailed;
    }

    // The CRC is stored low byte first right after the body, e.g. stored bytes 34 12 print as
    // 0x1234.
    const uint8_t* pCrc = writer.m_plain.data() + writer.m_nBody;
    // The stored length is a whole number of 16-byte AES blocks, e.g. 65552 bytes is 4097 blocks.
    std::printf("decrypted %llu AES-256 blocks; body length %d bytes (%d blocks of 64 KiB)\n",
                static_cast<unsigned long long>(writer.m_nStored / CAesCipher::kBlockSize),
                writer.m_nBody, writer.m_nBody / kImageBlockSize);
    std::printf("CRC-16/MODBUS of the body 0x%04X matches the stored bytes %02X %02X\n",
                pCrc[0] | (pCrc[1] << 8), pCrc[0], pCrc[1]);
    std::printf("embedded display image verified (package %ls, version %06X)\n",
                g_DispFwInfo.m_pszPackageName, g_DispFwInfo.m_nVersion);
    return kExitOk;
}

const CImageToolCommand kVerifyEmbedded("verify-embedded", kUsage, VerifyEmbedded);

} // namespace
