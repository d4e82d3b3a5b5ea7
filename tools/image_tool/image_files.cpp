/*
 * Reads a whole image file into memory after checking that it exists, is a regular file and holds
 * 1 to kMaxImageFileSize bytes. It also writes a file through a temporary sibling that is renamed
 * over the target. Both functions report failure as false with a one-line reason in strError, and
 * their filesystem calls take an error_code rather than throwing.
 */
#include "tools/image_tool/image_files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

bool ReadImageFile(const std::string& strPath, std::vector<uint8_t>& bytes, std::string& strError)
{
    std::error_code ec;
    const fs::file_status status = fs::status(strPath, ec);
    // A path whose status cannot be read is reported as missing, the same as one that does not
    // exist.
    if (ec || !fs::exists(status)) {
        strError = "cannot read '" + strPath + "': no such file";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        strError = "cannot read '" + strPath + "': not a regular file";
        return false;
    }
    const uintmax_t nSize = fs::file_size(strPath, ec);
    if (ec) {
        strError = "cannot read '" + strPath + "': " + ec.message();
        return false;
    }
    if (nSize == 0) {
        strError = "'" + strPath + "' is empty";
        return false;
    }
    // The size is checked before the buffer is resized, so an oversized file never gets an
    // allocation.
    if (nSize > kMaxImageFileSize) {
        strError = "'" + strPath + "' is too large (" + std::to_string(nSize) +
                   " bytes; an image holds at most " + std::to_string(kMaxImageFileSize) + ")";
        return false;
    }
    std::ifstream in(strPath, std::ios::binary);
    if (!in) {
        strError = "cannot open '" + strPath + "' for reading";
        return false;
    }
    bytes.resize(static_cast<size_t>(nSize));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(nSize));
    // A file that shrinks between file_size and the read ends here, and bytes keeps its resized
    // length with only part of it read.
    if (in.gcount() != static_cast<std::streamsize>(nSize)) {
        strError = "cannot read '" + strPath + "': short read";
        return false;
    }
    return true;
}

bool WriteFileReplacing(const std::string& strPath, const uint8_t* pData, size_t nSize,
                        std::string& strError)
{
    const fs::path target(strPath);
    std::random_device random;
    // The temporary file sits in the target's own directory so the rename stays on one filesystem,
    // e.g. "out/disp.img" becomes "out/.disp.img.tmp-12345".
    const fs::path temp = target.parent_path() /
                          ("." + target.filename().string() + ".tmp-" + std::to_string(random()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            strError = "cannot write '" + strPath + "'";
            return false;
        }
        out.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
        // close flushes the buffer, so testing the stream after it also catches a write that
        // failed during the flush.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            strError = "cannot write '" + strPath + "'";
            return false;
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing non-directory target, so the old file stays
    // whole until this single step.
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        strError = "cannot write '" + strPath + "': " + ec.message();
        return false;
    }
    return true;
}
