// vqd-sim decode-trace: prints a D2XX trace (vqd-sim update --trace, or the terminal program's
// --trace FILE) with the MPSSE commands of each write under it, so that a user's trace of a
// failed update reads as the commands the link sent.
#include "core/parse_number.h"
#include "platform/d2xx.h"
#include "tools/vqd_sim/command.h"
#include "wire/mpsse_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The longest line taken: a write of the whole 64 KiB transfer buffer is some 128 Ki digits,
// and a file that is not a trace is refused before it fills the memory.
constexpr size_t kMaxTraceLine = 4u << 20;

bool IsDecimal(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// What may follow a call's arguments: nothing, or the status of a call that failed.
bool ParseStatusTail(std::string_view tail, bool& bFailed)
{
    bFailed = !tail.empty();
    return tail.empty() || (tail.substr(0, 8) == " status=" && IsDecimal(tail.substr(8)));
}

// "write <hex>[ status=<n>]": the bytes handed to the write.
bool ParseWrite(std::string_view line, std::vector<uint8_t>& bytes)
{
    std::string_view rest = line.substr(6);
    const size_t nHex = std::min(rest.find(' '), rest.size());
    const std::string_view hex = rest.substr(0, nHex);
    bool bFailed = false;
    if (hex.size() % 2 != 0 || !ParseStatusTail(rest.substr(nHex), bFailed))
        return false;
    return ParseHexBytes(hex, bytes);
}

// "set-bit-mode 0xMM 0xNN[ status=<n>]": whether it put the channel in MPSSE mode.
bool ParseSetBitMode(std::string_view line, bool& bMpsse)
{
    const std::string_view rest = line.substr(13);
    if (rest.size() < 9 || rest.substr(0, 2) != "0x" || rest[4] != ' ' || rest.substr(5, 2) != "0x")
        return false;
    std::vector<uint8_t> mask, modes;
    if (!ParseHexBytes(rest.substr(2, 2), mask) || !ParseHexBytes(rest.substr(7, 2), modes))
        return false;
    bool bFailed = false;
    if (!ParseStatusTail(rest.substr(9), bFailed))
        return false;
    const int mode = modes[0];
    // A mode the library refused leaves the engine's state unknown: nothing is decoded then.
    bMpsse = !bFailed && mode == kD2xxBitModeMpsse;
    return true;
}

bool StartsWith(std::string_view line, std::string_view start)
{
    return line.substr(0, start.size()) == start;
}

// Reads one line without its end into line; false at the end of the file. bTooLong: the line
// went on past kMaxTraceLine.
bool ReadLine(FILE* file, std::string& line, bool& bTooLong)
{
    line.clear();
    bTooLong = false;
    int c = 0;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n')
            return true;
        if (line.size() == kMaxTraceLine) {
            bTooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

int DecodeTrace(const std::vector<std::string>& args)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "vqd-sim decode-trace: takes one trace FILE\n");
        return 2;
    }
    const std::string& path = args[0];
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        std::fprintf(stderr, "vqd-sim decode-trace: cannot read %s\n", path.c_str());
        return 2;
    }

    // Each line's text goes out only once the line is known to be sound, so that a bad line
    // ends the output with the error and nothing of its own.
    bool bMpsse = false;
    std::string line;
    std::vector<uint8_t> bytes;
    bool bTooLong = false;
    for (size_t nLine = 1; ReadLine(file.get(), line, bTooLong); ++nLine) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (bTooLong) {
            std::fprintf(stderr, "vqd-sim decode-trace: %s:%zu: line too long\n", path.c_str(),
                         nLine);
            return 2;
        }
        if (StartsWith(line, "write ")) {
            if (!ParseWrite(line, bytes)) {
                std::fprintf(stderr, "vqd-sim decode-trace: %s:%zu: malformed hex in a write\n",
                             path.c_str(), nLine);
                return 2;
            }
            std::printf("%s\n", line.c_str());
            if (bMpsse) {
                for (const std::string& command : DecodeMpsseCommands(bytes.data(), bytes.size()))
                    std::printf("    %s\n", command.c_str());
            }
            continue;
        }
        if (StartsWith(line, "set-bit-mode ")) {
            if (!ParseSetBitMode(line, bMpsse)) {
                std::fprintf(stderr, "vqd-sim decode-trace: %s:%zu: malformed set-bit-mode\n",
                             path.c_str(), nLine);
                return 2;
            }
        } else if (line == "close" || StartsWith(line, "close ") || StartsWith(line, "open ") ||
                   StartsWith(line, "open-by-location ")) {
            // Another channel, or none: its writes are not the engine's until it enters MPSSE.
            bMpsse = false;
        }
        std::printf("%s\n", line.c_str());
    }
    if (std::ferror(file.get())) {
        std::fprintf(stderr, "vqd-sim decode-trace: cannot read %s\n", path.c_str());
        return 2;
    }
    return std::fflush(stdout) == 0 ? 0 : 2;
}

const char* const kHelp =
    "usage: vqd-sim decode-trace FILE\n\n"
    "Prints the D2XX trace in FILE (vqd-sim update --trace, or the updater's --trace on a\n"
    "real display) with the MPSSE commands of each write on the lines under it, indented;\n"
    "every other line is printed as it is. Only the writes after a set-bit-mode into MPSSE\n"
    "mode (0x02) are decoded, up to the next set-bit-mode, open or close: before it the\n"
    "channel's bytes are no commands. A command that does not end within its write is shown\n"
    "as cut; an opcode the engine does not know, as unknown.\n"
    "Exits 2 when FILE cannot be read or one of its write or set-bit-mode lines is malformed.\n";

const CSimCommand s_command("decode-trace", "decode-trace FILE", &DecodeTrace, kHelp);

} // namespace
