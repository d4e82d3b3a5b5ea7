#pragma once

#include "core/progress.h"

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

// Reads "--name value" pairs: the three file options into files, every other one through
// other(name, value), which returns false after printing why it refuses. Prints its own
// complaints as "vqd-sim <command>: ..."; false when the arguments are wrong.
bool ParseSimToolOptions(const char* pszCommand, const std::vector<std::string>& args,
                         SimToolFiles& files,
                         const std::function<bool(const std::string&, const std::string&)>& other);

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

// The progress bar's caption as the dialog shows it (app/progress_caption.h), in UTF-8.
std::string PrintableProgressCaption(float fPercent, const wchar_t* pszCaption);

// Prints each report on a line of its own, as the dialog's progress bar would caption it.
class CPrintedProgress final : public IProgressBarCtrl {
public:
    void SetProgress(float fPercent, const wchar_t* pszCaption) override;
};
