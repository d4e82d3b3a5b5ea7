#pragma once

#include "core/progress.h"
#include "sim/sim_display_options.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Files are read whole; nothing this large is a firmware image.
inline constexpr long kMaxSimImageFileSize = 64L << 20;

// The files every writer command of the simulator takes.
struct SimToolFiles {
    std::string imagePath; // --image: the image to write instead of the embedded one
    std::string tracePath; // --trace: where the wire trace goes
    std::string dumpPath;  // --dump-flash: where the flash contents go
};

// What every writer command of the simulator takes: its files, and the simulated display's
// options that its faults set.
struct SimToolOptions {
    SimToolFiles files;
    SimDisplayOptions display;
};

// Reads the options: the simulated display's flags (options without a value, such as
// --slow-flash; ApplySimDisplayFlag) into display, and "--name value" pairs: the three file
// options into files, "--fault FAULT" (the faults of uFaultScope, sim/sim_display_options.h)
// into display, every other one through other(name, value), which returns 1 when it took the
// option with its value, 2 when it took a flag of its own (the value is then the next
// argument's), 0 when the option is none of its own (without looking at the value), and -1
// after printing why it refuses the value. An option that comes last without its value is handed to
// other with an empty value, so that other refuses it as it refuses any wrong value, and one
// that is none of its own is called unknown whether a value follows or not. Prints its own
// complaints as "vqd-sim <command>: ..."; false when the arguments are wrong.
bool ParseSimToolOptions(const char* pszCommand, const std::vector<std::string>& args,
                         unsigned uFaultScope, SimToolOptions& options,
                         const std::function<int(const std::string&, const std::string&)>& other);

// Reads a whole file of at most kMaxSimImageFileSize bytes; false when it cannot.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Writes the bytes as the whole file; false when any of it could not be written.
bool WriteWholeFile(const std::string& path, const uint8_t* pData, size_t nCount);

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return WriteWholeFile(path, bytes.data(), bytes.size());
}

// The bytes of an image linked into this program; false when it carries none by that id.
bool LoadEmbeddedImage(uint16_t wId, std::vector<uint8_t>& bytes);

// Appends one line to the file (made when it is not there) with one write on a stream opened
// for appending, as --log does; false when it cannot be written whole.
bool AppendLogLine(const std::string& path, const std::string& line);

// The progress bar's caption as the dialog shows it (app/progress_caption.h), in UTF-8.
std::string PrintableProgressCaption(float fPercent, const wchar_t* pszCaption);

// Prints each report on a line of its own, as the dialog's progress bar would caption it.
class CPrintedProgress final : public IProgressBarCtrl {
public:
    void SetProgress(float fPercent, const wchar_t* pszCaption) override;
};
