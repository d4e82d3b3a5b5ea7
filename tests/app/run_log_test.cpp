/*
 * Tests RunLogLine, which writes a CRunLogRecord as one JSON object ended by a newline. A test
 * JSON reader parses the line back so each field can be compared. A filled record of a failed
 * update checks field names, versions as hex text, the link speed, the stages and the escaping. A
 * default record checks that unknown parts come out as null and that the time falls back to the
 * epoch.
 */
#include "app/run_log.h"

#include "tests/support/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::CJsonReader;
using testsupport::JsonValue;

CRunLogRecord FailedUpdate()
{
    CRunLogRecord r;
    // The time is written in UTC to the second, with a trailing Z.
    r.time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{2} +
             std::chrono::minutes{15} + std::chrono::seconds{27};
    r.strProgram = "vqd-display-fw-updater";
    r.strVersion = "1.04.00";
    // A host name is the system's to give: quotes, backslashes and control characters must
    // not break the line.
    r.strHost = "pc \"7\"\\\n\x01";
    r.bDisplayFound = true;
    r.strDisplayName = "VQ Display(0)";
    r.bDispFwVersionKnown = true;
    // Numeric versions are logged as zero-padded hex text: 0x010200 becomes "010200" and 0x0237
    // becomes "0237".
    r.nDispFwVersion = 0x010200;
    r.strDispFwVersionText = "01.02.00";
    r.wFX3FwVersion = 0x0237;
    r.strPackage = "v1.04.00";
    r.nPackageDispFwVersion = 0x010400;
    r.nPackageFX3Version = 0x0238;
    // Speed class 2 is logged as "super".
    r.nUsbSpeedClass = 2;
    r.strAction = "update";
    // Each stage holds a name, a success flag, a code and a duration. The duration is divided by
    // 1000 in the log, so 1500 becomes duration_ms 1.5.
    r.stages = {{"image", true, 0, 1500}, {"fx3", false, 31, 250}};
    r.strOutcome = "failed";
    r.nExitCode = 1;
    r.strFailedStage = "fx3";
    r.nErrorCode = 31;
    return r;
}

TEST(RunLog, LineIsOneJsonObjectWithEveryField)
{
    const std::string line = RunLogLine(FailedUpdate());
    // Exactly one newline, at the end, proves that the newline inside the host name was escaped
    // rather than written raw.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const std::optional<JsonValue> json = CJsonReader::Parse(line);
    ASSERT_TRUE(json) << line;
    const JsonValue& v = *json;
    EXPECT_EQ(v["time"].text, "2026-12-14T02:15:27Z");
    EXPECT_EQ(v["program"].text, "vqd-display-fw-updater");
    EXPECT_EQ(v["version"].text, "1.04.00");
    EXPECT_EQ(v["host"].text, "pc \"7\"\\\n\x01");
    EXPECT_EQ(v["display"]["fx3_version"].text, "0237");
    EXPECT_EQ(v["display"]["version_text"].text, "01.02.00");
    EXPECT_EQ(v["display"]["version"].text, "010200");
    EXPECT_EQ(v["package"]["version"].text, "010400");
    EXPECT_EQ(v["package"]["fx3_version"].text, "0238");
    EXPECT_EQ(v["link_speed"].text, "super");
    EXPECT_EQ(v["action"].text, "update");
    ASSERT_EQ(v["stages"].items.size(), 2u);
    EXPECT_EQ(v["stages"].items[0]["name"].text, "image");
    EXPECT_EQ(v["stages"].items[0]["result"].text, "ok");
    EXPECT_DOUBLE_EQ(v["stages"].items[0]["duration_ms"].number, 1.5);
    EXPECT_EQ(v["stages"].items[1]["result"].text, "failed");
    EXPECT_EQ(v["stages"].items[1]["code"].number, 31);
    EXPECT_EQ(v["outcome"].text, "failed");
    EXPECT_EQ(v["exit_code"].number, 1);
    EXPECT_EQ(v["failed_stage"].text, "fx3");
    EXPECT_EQ(v["error_code"].number, 31);
}

TEST(RunLog, WhatIsNotKnownIsNull)
{
    // Only the action, outcome and exit code are set, so the display, link speed, failed stage and
    // error code stay unknown.
    CRunLogRecord r;
    r.strAction = "nothing";
    r.strOutcome = "no monitor";
    r.nExitCode = 3;
    const std::optional<JsonValue> json = CJsonReader::Parse(RunLogLine(r));
    ASSERT_TRUE(json);
    EXPECT_TRUE((*json)["display"].IsNull());
    EXPECT_TRUE((*json)["link_speed"].IsNull());
    EXPECT_TRUE((*json)["failed_stage"].IsNull());
    EXPECT_TRUE((*json)["error_code"].IsNull());
    EXPECT_TRUE((*json)["stages"].items.empty());
    EXPECT_EQ((*json)["time"].text, "1970-01-01T00:00:00Z");
}

} // namespace
