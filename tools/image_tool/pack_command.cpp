/*
 * Implements the pack subcommand. It reads a plaintext body, rejects a body whose packed image
 * would exceed kMaxImageFileSize, encrypts it with PackImage and writes the result through
 * WriteFileReplacing. The static kPack object registers it so main finds it by name.
 */
#include "tools/image_tool/command.h"
#include "tools/image_tool/image_files.h"
#include "tools/image_tool/image_packer.h"

#include <cstdio>

namespace {

constexpr const char* kUsage = "pack BODY OUT      encrypt a plaintext body into a display image";

int Pack(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage(kUsage);
    std::vector<uint8_t> body;
    std::string strError;
    if (!ReadImageFile(args[0], body, strError))
        return BadInput(strError);
    // A body within the read limit can still pack too large. With 64 KiB blocks, a body of exactly
    // 16 MiB packs to 16777218 bytes with its CRC, which rounds up to 16777232.
    const uint64_t nImage = PackedImageSize(body.size());
    if (nImage > kMaxImageFileSize)
        return BadInput("'" + args[0] + "' is too large: its image would be " +
                        std::to_string(nImage) + " bytes");

    const std::vector<uint8_t> image = PackImage(body);
    if (!WriteFileReplacing(args[1], image.data(), image.size(), strError))
        return BadInput(strError);
    std::printf("packed %zu body bytes into %zu image bytes: %s\n", body.size(), image.size(),
                args[1].c_str());
    return kExitOk;
}

const CImageToolCommand kPack("pack", kUsage, Pack);

} // namespace
