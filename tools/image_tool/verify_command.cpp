#include "images/image_decrypt.h"
#include "statuslog/status_log.h"
#include "tools/image_tool/command.h"
#include "tools/image_tool/image_files.h"

#include <cstdio>

namespace {

constexpr const char* kVerifyUsage =
    "verify IMAGE       decrypt a display image, check its CRC (failure writes Status.log) and "
    "its layout";
constexpr const char* kUnpackUsage =
    "unpack IMAGE OUT   write the decrypted body of a display image";

// Runs the updater's own check on a stored image. On failure DecryptImage has already left
// its record in Status.log in the current directory, as the updater would.
int Decrypt(const std::string& strPath, std::vector<uint8_t>& plain, int32_t& nBody)
{
    std::vector<uint8_t> image;
    std::string strError;
    if (!ReadImageFile(strPath, image, strError))
        return BadInput(strError);
    plain.assign(image.size(), 0);
    nBody = static_cast<int32_t>(image.size());
    if (!DecryptImage(image.data(), nBody, plain.data(), kStatusLogFileName)) {
        std::fprintf(stderr, "vqd-image-tool: %s: %s\n", strPath.c_str(), g_strErrorDetail.c_str());
        return kExitImageFailed;
    }
    return kExitOk;
}

int Verify(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage(kVerifyUsage);
    std::vector<uint8_t> plain;
    int32_t nBody = 0;
    if (const int nExit = Decrypt(args[0], plain, nBody); nExit != kExitOk)
        return nExit;
    // An image can pass the updater's own check and still be unfit to ship: the display
    // writer programs every stored byte, so the layout must be the one pack makes.
    if (const std::string strFault = ReleaseImageLayoutFault(plain.size()); !strFault.empty()) {
        std::fprintf(stderr, "vqd-image-tool: %s: not a release image: %s\n", args[0].c_str(),
                     strFault.c_str());
        return kExitImageFailed;
    }
    std::printf("%s: verified, stored length %zu bytes, body length %d bytes\n", args[0].c_str(),
                plain.size(), nBody);
    return kExitOk;
}

int Unpack(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage(kUnpackUsage);
    std::vector<uint8_t> plain;
    int32_t nBody = 0;
    if (const int nExit = Decrypt(args[0], plain, nBody); nExit != kExitOk)
        return nExit;
    std::string strError;
    if (!WriteFileReplacing(args[1], plain.data(), static_cast<size_t>(nBody), strError))
        return BadInput(strError);
    std::printf("unpacked %d body bytes: %s\n", nBody, args[1].c_str());
    return kExitOk;
}

const CImageToolCommand kVerify("verify", kVerifyUsage, Verify);
const CImageToolCommand kUnpack("unpack", kUnpackUsage, Unpack);

} // namespace
