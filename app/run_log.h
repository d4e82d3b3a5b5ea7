#pragma once

// --log FILE: one JSON line per run, appended to FILE, for the tools that deploy the updater on
// many machines and collect what it did. The line is built whole here; each front-end writes it
// with one write on a file opened for appending (platform/<os>/), so that runs sharing a file
// leave whole lines.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CRunLogStage {
    std::string strName; // "image", "fx3", "display", "check"
    bool bOk = false;
    uint32_t nResult = 0;
    int64_t nDurationUs = 0;
};

struct CRunLogRecord {
    std::chrono::system_clock::time_point time;
    std::string strProgram;
    std::string strVersion;
    std::string strHost;
    // The display as the discovery found it; none when no display was found.
    bool bDisplayFound = false;
    std::string strDisplayName;
    bool bDispFwVersionKnown = false;
    uint32_t nDispFwVersion = 0;
    std::string strDispFwVersionText;
    uint16_t wFX3FwVersion = 0;
    // The package the program carries.
    std::string strPackage;
    uint32_t nPackageDispFwVersion = 0;
    uint32_t nPackageFX3Version = 0;
    std::optional<uint32_t> nUsbSpeedClass; // images/usb_speed_class.h; none when not read
    std::string strAction;                  // "check", "update" or "nothing"
    std::vector<CRunLogStage> stages;
    std::vector<uint32_t> differingBlocks; // a check's blocks that differ
    std::string strOutcome;
    int nExitCode = 0;
    // On failure: the stage that failed and its error code.
    std::string strFailedStage;
    std::optional<uint32_t> nErrorCode;
};

class CRunJournal;
struct CFirmwareCheckResult;
enum class EDialogOutcome;

// The record of a run from what its device objects wrote into the journal and how it ended;
// the caller adds the time, the program and the host.
CRunLogRecord RunLogRecordOfUpdate(const CRunJournal& journal, EDialogOutcome outcome,
                                   int nExitCode);
CRunLogRecord RunLogRecordOfCheck(const CRunJournal& journal, const CFirmwareCheckResult& check,
                                  int nExitCode);
// The program's version, "1.04.00".
std::string RunLogProgramVersion();

// "2026-12-14T02:15:27Z".
std::string Iso8601Utc(std::chrono::system_clock::time_point time);
// The record as one JSON object on one line, ending with a line feed.
std::string RunLogLine(const CRunLogRecord& record);
