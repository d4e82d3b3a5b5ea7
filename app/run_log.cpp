/*
 * Builds the per-run log record and writes it as one JSON line. RecordFromJournal fills in the
 * display, the package (from g_DispFwInfo and g_FX3Info), the link speed and the stages.
 * RunLogRecordOfUpdate and RunLogRecordOfCheck then add the action, outcome and exit code, and the
 * caller sets the time, program and host. RunLogLine writes the fields in a fixed order by hand,
 * writing null for absent values.
 */
#include "app/run_log.h"

#include "app/about_box.h"
#include "app/firmware_check.h"
#include "app/update_dialog.h"
#include "core/utf8.h"
#include "core/win_error.h"
#include "device/run_journal.h"
#include "device/target_camera.h"
#include "images/data_info.h"

#include <cstdio>

namespace {

// A JSON string: quotes, backslashes and control characters escaped; other bytes (UTF-8)
// as they are.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", u);
            out += sz;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Hex(uint32_t n, int nDigits)
{
    char sz[16];
    // Zero-padded, uppercase and quoted: Hex(0x1A2, 6) gives "0001A2" inside quotes.
    std::snprintf(sz, sizeof sz, "%0*X", nDigits, static_cast<unsigned>(n));
    return Quoted(sz);
}

const char* SpeedName(uint32_t nClass)
{
    // Any value other than 1 or 2, including 0, is written as "full".
    switch (nClass) {
    case 2:
        return "super";
    case 1:
        return "high";
    default:
        return "full";
    }
}

const char* OutcomeName(EDialogOutcome outcome)
{
    switch (outcome) {
    case EDialogOutcome::kStarting:
        return "not started";
    case EDialogOutcome::kReady:
        return "closed";
    case EDialogOutcome::kUpToDate:
        return "up to date";
    case EDialogOutcome::kCancelled:
        return "cancelled";
    case EDialogOutcome::kRefused:
        return "refused";
    // kUpdating counts as a lost device, matching bLost in RunLogRecordOfUpdate. Values outside
    // the enum fall through to "unknown".
    case EDialogOutcome::kUpdating:
    case EDialogOutcome::kAborted:
        return "device lost";
    case EDialogOutcome::kSucceeded:
        return "succeeded";
    case EDialogOutcome::kFailed:
        return "failed";
    case EDialogOutcome::kNoMonitor:
        return "no monitor";
    case EDialogOutcome::kNoDevices:
        return "no device";
    }
    return "unknown";
}

const char* CheckOutcomeName(ECheckOutcome outcome)
{
    switch (outcome) {
    case ECheckOutcome::kNoMonitor:
        return "no monitor";
    case ECheckOutcome::kNoDevice:
        return "no device";
    case ECheckOutcome::kHoldsPackage:
        return "holds package";
    case ECheckOutcome::kDiffers:
        return "differs";
    case ECheckOutcome::kIncomplete:
        return "incomplete";
    }
    return "unknown";
}

// What the journal knows of the display, the package and the stages.
CRunLogRecord RecordFromJournal(const CRunJournal& journal)
{
    CRunLogRecord r;
    r.strVersion = RunLogProgramVersion();
    // Without a display in the journal, bDisplayFound stays false and RunLogLine writes
    // "display":null.
    if (const std::optional<RunDisplayRecord> display = journal.Display()) {
        r.bDisplayFound = true;
        r.strDisplayName = display->strName;
        r.bDispFwVersionKnown = display->nDispFwVersion != kDispFwVersionUnknown;
        r.nDispFwVersion = display->nDispFwVersion;
        r.strDispFwVersionText = display->strDispFwVersionText;
        r.wFX3FwVersion = display->wFX3FwVersion;
    }
    // A null package name becomes an empty string rather than being passed to ToUtf8.
    r.strPackage = ToUtf8(g_DispFwInfo.m_pszPackageName ? g_DispFwInfo.m_pszPackageName : L"");
    r.nPackageDispFwVersion = g_DispFwInfo.m_nVersion;
    r.nPackageFX3Version = g_FX3Info.m_nVersion;
    // Without a speed in the journal, nUsbSpeedClass stays empty and link_speed is written as
    // null.
    if (const std::optional<int> nSpeed = journal.UsbSpeedClass())
        r.nUsbSpeedClass = static_cast<uint32_t>(*nSpeed);
    for (const RunStageRecord& stage : journal.Stages()) {
        r.stages.push_back(
            CRunLogStage{stage.strName, stage.bOk, stage.nResult, stage.nDurationUs});
        // Only the first failure is kept. With image ok, fx3 failed and display failed,
        // strFailedStage is "fx3" and nErrorCode is fx3's result.
        if (!stage.bOk && r.strFailedStage.empty()) {
            r.strFailedStage = stage.strName;
            r.nErrorCode = stage.nResult;
        }
    }
    return r;
}

} // namespace

std::string RunLogProgramVersion()
{
    // Keeps the last space-separated word of kAboutBoxVersion, or the whole text when it has no
    // space.
    const std::string text = ToUtf8(kAboutBoxVersion);
    const size_t nSpace = text.find_last_of(' ');
    return nSpace == std::string::npos ? text : text.substr(nSpace + 1);
}

CRunLogRecord RunLogRecordOfUpdate(const CRunJournal& journal, EDialogOutcome outcome,
                                   int nExitCode)
{
    CRunLogRecord r = RecordFromJournal(journal);
    // An update that was started shows at least its image check among the stages.
    const bool bLost = outcome == EDialogOutcome::kAborted || outcome == EDialogOutcome::kUpdating;
    // Any stage in the journal, or an outcome that only an update reaches, counts as started.
    const bool bStarted = !r.stages.empty() || bLost || outcome == EDialogOutcome::kFailed ||
                          outcome == EDialogOutcome::kSucceeded;
    r.strAction = bStarted ? "update" : "nothing";
    r.strOutcome = OutcomeName(outcome);
    r.nExitCode = nExitCode;
    if (bLost) {
        // The run was abandoned inside the stage after the last one it finished; whether that
        // stage's own failure reached the journal before the run was given up is chance.
        std::string strLastDone;
        for (const CRunLogStage& stage : r.stages) {
            if (stage.bOk)
                strLastDone = stage.strName;
        }
        // The last stage that succeeded decides the guess: none gives "image"; "image" gives "fx3"
        // when the display version was known, otherwise "display"; anything later gives "display".
        // This overwrites whatever failed stage the journal reported.
        const bool bFx3Next = strLastDone == "image" && r.bDispFwVersionKnown;
        r.strFailedStage = strLastDone.empty() ? "image" : bFx3Next ? "fx3" : "display";
        r.nErrorCode = kErrorOperationAborted;
    }
    if (outcome == EDialogOutcome::kFailed && r.strFailedStage.empty()) {
        // Failed before any stage ran (no package, no USB handle): no stage to name.
        r.strFailedStage = "start";
    }
    return r;
}

CRunLogRecord RunLogRecordOfCheck(const CRunJournal& journal, const CFirmwareCheckResult& check,
                                  int nExitCode)
{
    CRunLogRecord r = RecordFromJournal(journal);
    r.strAction =
        check.outcome == ECheckOutcome::kNoMonitor || check.outcome == ECheckOutcome::kNoDevice
            ? "nothing"
            : "check";
    // Records the indexes of the blocks that did not match: mismatches at 0 and 2 give [0,2].
    for (size_t b = 0; b < check.report.blocks.size(); ++b) {
        if (!check.report.blocks[b].bMatches)
            r.differingBlocks.push_back(static_cast<uint32_t>(b));
    }
    r.strOutcome = CheckOutcomeName(check.outcome);
    r.nExitCode = nExitCode;
    return r;
}

std::string Iso8601Utc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // floor rather than truncation keeps times before the epoch on the correct day. Fractions of a
    // second are dropped.
    const sys_seconds seconds = floor<std::chrono::seconds>(time);
    const sys_days day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss<std::chrono::seconds> clock(seconds - day);
    char sz[32];
    std::snprintf(sz, sizeof sz, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return sz;
}

std::string RunLogLine(const CRunLogRecord& r)
{
    std::string s = "{";
    s += "\"time\":" + Quoted(Iso8601Utc(r.time));
    s += ",\"program\":" + Quoted(r.strProgram);
    s += ",\"version\":" + Quoted(r.strVersion);
    s += ",\"host\":" + Quoted(r.strHost);
    // The display object and its fields are written only when the discovery found a display.
    if (r.bDisplayFound) {
        s += ",\"display\":{\"name\":" + Quoted(r.strDisplayName);
        s += ",\"fx3_version\":" + Hex(r.wFX3FwVersion, 4);
        s +=
            ",\"version_text\":" +
            (r.strDispFwVersionText.empty() ? std::string("null") : Quoted(r.strDispFwVersionText));
        s += ",\"version\":" +
             (r.bDispFwVersionKnown ? Hex(r.nDispFwVersion, 6) : std::string("null")) + "}";
    } else {
        s += ",\"display\":null";
    }
    s += ",\"package\":{\"name\":" + Quoted(r.strPackage) +
         ",\"version\":" + Hex(r.nPackageDispFwVersion, 6) +
         ",\"fx3_version\":" + Hex(r.nPackageFX3Version, 4) + "}";
    s += ",\"link_speed\":" +
         (r.nUsbSpeedClass ? Quoted(SpeedName(*r.nUsbSpeedClass)) : std::string("null"));
    s += ",\"action\":" + Quoted(r.strAction);
    s += ",\"stages\":[";
    for (size_t i = 0; i < r.stages.size(); ++i) {
        const CRunLogStage& stage = r.stages[i];
        char szDuration[32];
        // Microseconds are written as milliseconds with three decimals: 1234567 becomes 1234.567.
        std::snprintf(szDuration, sizeof szDuration, "%.3f",
                      static_cast<double>(stage.nDurationUs) / 1000.0);
        s += (i ? ",{" : "{");
        s += "\"name\":" + Quoted(stage.strName);
        s += ",\"result\":" + Quoted(stage.bOk ? "ok" : "failed");
        s += ",\"code\":" + std::to_string(stage.nResult);
        s += ",\"duration_ms\":" + std::string(szDuration) + "}";
    }
    s += "]";
    // differing_blocks is written only for a check. Update records leave the key out.
    if (r.strAction == "check") {
        s += ",\"differing_blocks\":[";
        for (size_t i = 0; i < r.differingBlocks.size(); ++i)
            s += (i ? "," : "") + std::to_string(r.differingBlocks[i]);
        s += "]";
    }
    s += ",\"outcome\":" + Quoted(r.strOutcome);
    s += ",\"exit_code\":" + std::to_string(r.nExitCode);
    s += ",\"failed_stage\":" +
         (r.strFailedStage.empty() ? std::string("null") : Quoted(r.strFailedStage));
    // With no error code, the value is null rather than 0.
    s += ",\"error_code\":" + (r.nErrorCode ? std::to_string(*r.nErrorCode) : std::string("null"));
    s += "}\n";
    return s;
}
