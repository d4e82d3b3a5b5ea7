/*
 * Shared helpers for the simulator's writer commands: an option parser that splits arguments among
 * display flags, three file paths, faults and a handler supplied by the command, whole-file read
 * and write, a loader for images linked into the program, and printed progress and log lines. The
 * parser writes straight into the caller's SimToolOptions, so whatever it applied before a failure
 * stays applied. The file helpers hold their FILE in a unique_ptr whose deleter is fclose, so
 * every early return closes the file.
 */
#include "tools/vqd_sim/sim_tool_support.h"

#include "app/progress_caption.h"
#include "core/utf8.h"
#include "images/firmware/embedded_resources.h"

#include <cstdio>
#include <memory>

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

} // namespace

bool ParseSimToolOptions(const char* pszCommand, const std::vector<std::string>& args,
                         unsigned uFaultScope, SimToolOptions& options,
                         const std::function<int(const std::string&, const std::string&)>& other)
{
    SimToolFiles& files = options.files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (ApplySimDisplayFlag(arg, options.display))
            continue;
        // Only the three file options name a string to fill; for any other argument pFile stays
        // null and the argument goes on to --fault or to other.
        std::string* pFile = arg == "--image"        ? &files.imagePath
                             : arg == "--trace"      ? &files.tracePath
                             : arg == "--dump-flash" ? &files.dumpPath
                                                     : nullptr;
        const bool bHasValue = i + 1 < args.size();
        if ((pFile != nullptr || arg == "--fault") && !bHasValue) {
            std::fprintf(stderr, "vqd-sim %s: '%s' needs a value\n", pszCommand, arg.c_str());
            return false;
        }
        // A value is taken whenever another argument follows, even for options that need none, so
        // other always sees the next argument and decides by its return whether it was consumed.
        const std::string value = bHasValue ? args[i + 1] : std::string();
        if (pFile != nullptr) {
            *pFile = value;
            ++i;
        } else if (arg == "--fault") {
            ++i;
            std::string error;
            if (!ParseSimFault(value, uFaultScope, options.display, error)) {
                std::fprintf(stderr, "vqd-sim %s: %s\n", pszCommand, error.c_str());
                return false;
            }
        } else {
            // A negative return means other has already printed its reason, so only a return of 0
            // gets the unknown-option complaint here.
            const int nTaken = other(arg, value);
            if (nTaken == 0)
                std::fprintf(stderr, "vqd-sim %s: unknown option '%s'\n", pszCommand, arg.c_str());
            if (nTaken <= 0)
                return false;
            // A flag of the command's own leaves what follows it to the next round.
            if (nTaken == 1 && bHasValue)
                ++i;
        }
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    // After the seek to the end, ftell gives the size, and a size over kMaxSimImageFileSize is
    // refused before resize, so a huge file never allocates; an empty file yields true with no
    // bytes.
    const long nSize = std::ftell(file.get());
    if (nSize < 0 || nSize > kMaxSimImageFileSize || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    bytes.resize(static_cast<size_t>(nSize));
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

bool WriteWholeFile(const std::string& path, const uint8_t* pData, size_t nCount)
{
    FilePtr file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    // Zero bytes skip fwrite and leave an empty file; fflush surfaces a buffered write error here,
    // since the deleter's fclose result is not looked at.
    if (nCount != 0 && std::fwrite(pData, 1, nCount, file.get()) != nCount)
        return false;
    return std::fflush(file.get()) == 0;
}

bool LoadEmbeddedImage(uint16_t wId, std::vector<uint8_t>& bytes)
{
    IResourceSource& resources = EmbeddedResources();
    const ResourceHandle hFound = resources.Find(kFirmwareResourceType, wId);
    // Each step runs only when the one before it succeeded; on failure bytes is left as it was and
    // false comes back.
    const ResourceHandle hLoaded = hFound ? resources.Load(hFound) : nullptr;
    const uint8_t* pData = hLoaded ? resources.Lock(hLoaded) : nullptr;
    if (pData)
        bytes.assign(pData, pData + resources.Size(hFound));
    if (hLoaded)
        resources.Free(hLoaded);
    return pData != nullptr;
}

std::string PrintableProgressCaption(float fPercent, const wchar_t* pszCaption)
{
    return ToUtf8(ProgressCaption(fPercent, pszCaption));
}

void CPrintedProgress::SetProgress(float fPercent, const wchar_t* pszCaption)
{
    std::printf("%s\n", PrintableProgressCaption(fPercent, pszCaption).c_str());
    std::fflush(stdout);
}

bool AppendLogLine(const std::string& path, const std::string& line)
{
    std::FILE* pFile = std::fopen(path.c_str(), "ab");
    if (pFile == nullptr)
        return false;
    // A buffer that holds the whole line makes it one write at the close.
    std::setvbuf(pFile, nullptr, _IOFBF, line.size() + 1);
    const bool bWritten = std::fwrite(line.data(), 1, line.size(), pFile) == line.size();
    // The fclose result counts as well, because with the full buffer the bytes reach the file only
    // when the stream is closed.
    return std::fclose(pFile) == 0 && bWritten;
}
