/*
 * Tests the simulated display bridge through the D2xx-style calls a host makes: how its one
 * display is listed as two channels, how an open channel shows in the list, how injected faults
 * and the virtual clock shape the answers, and how fault texts are parsed. Several tests wrap the
 * bridge in CTracingD2xx, which passes each call on and also writes it as one line to a
 * CWireTrace, so the tests can check those lines in order. Each test builds its own clock and
 * bridge, so nothing carries over from one test to the next.
 */
#include "platform/tracing_d2xx.h"
#include "sim/sim_display_bridge.h"
#include "sim/wire_trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The count is 2 and the indices run 0 and 1, so index 2 is one past the last channel. Channel B's
// description ends in " B", and the location it reports is enough to open it.
TEST(SimDisplayBridgeTest, ListsOneDisplayAsTwoChannels)
{
    CVirtualClock clock;
    CSimDisplayBridge bridge(clock);
    uint32_t nDevices = 0;
    ASSERT_EQ(bridge.ListDevicesCount(&nDevices, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(nDevices, 2u);
    char serial[kD2xxListSerialSize];
    ASSERT_EQ(bridge.ListDeviceSerial(0, serial, kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxOk);
    EXPECT_EQ(serial[0], 'A');
    EXPECT_EQ(bridge.ListDeviceSerial(2, serial, kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxDeviceNotFound);

    // As in the D2XX API, this builds the list that GetDeviceInfoDetail then reads by index, and
    // it reports the same two channels as the count form.
    ASSERT_EQ(bridge.CreateDeviceInfoList(&nDevices), kD2xxOk);
    ASSERT_EQ(nDevices, 2u);
    uint32_t dwFlags = 0, dwType = 0, dwId = 0, dwLocId = 0;
    char szSerial[kD2xxDetailSerialSize];
    char szDescription[kD2xxDetailDescriptionSize];
    D2xxHandle hListed = nullptr;
    ASSERT_EQ(bridge.GetDeviceInfoDetail(1, &dwFlags, &dwType, &dwId, &dwLocId, szSerial,
                                         szDescription, &hListed),
              kD2xxOk);
    // Channel B has not been opened yet, so bit 0 of its flags is clear.
    EXPECT_EQ(dwFlags & kD2xxFlagOpened, 0u);
    EXPECT_EQ(dwId, 0x04036010u);
    const std::string description = szDescription;
    ASSERT_GE(description.size(), 2u);
    EXPECT_EQ(description.substr(description.size() - 2), " B");

    D2xxHandle hB = nullptr;
    // The location number comes straight from the detail call above, and kD2xxOpenByLocation tells
    // the bridge to read the first argument as a location.
    ASSERT_EQ(bridge.OpenByLocation(dwLocId, kD2xxOpenByLocation, &hB), kD2xxOk);
    int32_t nPort = -1;
    ASSERT_EQ(bridge.GetComPortNumber(hB, &nPort), kD2xxOk);
    EXPECT_GT(nPort, 0);
    EXPECT_EQ(bridge.Close(hB), kD2xxOk);
    // After Close the handle is stale, and the bridge answers it with kD2xxInvalidHandle instead
    // of a port number.
    EXPECT_EQ(bridge.GetComPortNumber(hB, &nPort), kD2xxInvalidHandle);
}

// While channel A is open, a second Open of it fails with kD2xxDeviceNotOpened. Its list entry
// keeps the opened flag, but its id, location, serial and description come back as zero or empty.
TEST(SimDisplayBridgeTest, OpenChannelIsListedBlankAndCannotBeOpenedTwice)
{
    CVirtualClock clock;
    CSimDisplayBridge bridge(clock);
    D2xxHandle hA = nullptr;
    ASSERT_EQ(bridge.Open(0, &hA), kD2xxOk);
    D2xxHandle hAgain = nullptr;
    EXPECT_EQ(bridge.Open(0, &hAgain), kD2xxDeviceNotOpened);

    // dwId and dwLocId start at 1 so that the zero checks below prove the call wrote them.
    uint32_t dwFlags = 0, dwType = 0, dwId = 1, dwLocId = 1;
    char szSerial[kD2xxDetailSerialSize];
    char szDescription[kD2xxDetailDescriptionSize];
    D2xxHandle hListed = nullptr;
    ASSERT_EQ(bridge.GetDeviceInfoDetail(0, &dwFlags, &dwType, &dwId, &dwLocId, szSerial,
                                         szDescription, &hListed),
              kD2xxOk);
    EXPECT_EQ(dwFlags & kD2xxFlagOpened, kD2xxFlagOpened);
    EXPECT_EQ(dwId, 0u);
    EXPECT_EQ(dwLocId, 0u);
    EXPECT_STREQ(szSerial, "");
    EXPECT_STREQ(szDescription, "");
}

// With nUnplugAtCall = 3, the bridge counts calls from the first one it receives. Calls 1 and 2
// succeed, call 3 fails with kD2xxIoError, and so does each later call on the handle.
TEST(SimDisplayBridgeTest, UnplugAtTheNthCallFailsThatCallAndEveryLaterOne)
{
    SimBridgeOptions options;
    options.faults.nUnplugAtCall = 3;
    CVirtualClock clock;
    CWireTrace trace;
    CSimDisplayBridge bridge(clock, options);
    CTracingD2xx traced(bridge, trace);
    D2xxHandle hA = nullptr;
    EXPECT_EQ(traced.Open(0, &hA), kD2xxOk);         // call 1
    EXPECT_EQ(traced.ResetDevice(hA), kD2xxOk);      // call 2
    EXPECT_EQ(traced.ResetDevice(hA), kD2xxIoError); // call 3
    uint32_t n = 0;
    EXPECT_EQ(traced.GetQueueStatus(hA, &n), kD2xxIoError);
    // After the unplug, listing still answers kD2xxOk but finds no devices, as if the display were
    // gone.
    EXPECT_EQ(traced.ListDevicesCount(&n, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(n, 0u);
    // Trace lines are numbered from zero, so index 2 is call 3, the failed reset.
    EXPECT_EQ(trace.Lines()[2], "reset status=4");
}

TEST(SimDisplayBridgeTest, ReadWaitsOnTheVirtualClockAndEndsAtItsLimit)
{
    CVirtualClock clock;
    CSimDisplayBridge bridge(clock);
    // Gets a handle on the display channel without going through Open.
    const D2xxHandle hA = bridge.OpenDisplayChannel();
    // MPSSE mode and a 16 ms latency timer are set first, so the timing of the reply below follows
    // that timer.
    ASSERT_EQ(bridge.SetBitMode(hA, 0, kD2xxBitModeMpsse), kD2xxOk);
    ASSERT_EQ(bridge.SetLatencyTimer(hA, 16), kD2xxOk);
    // A pin read without send-immediate comes back when the latency timer runs out.
    const uint8_t readPins[] = {0x81};
    uint32_t nDone = 0;
    ASSERT_EQ(bridge.Write(hA, readPins, 1, &nDone), kD2xxOk);
    // nQueued starts at 9 so the zero proves it was written: the reply is held back until the
    // latency timer runs out, so nothing is queued yet.
    uint32_t nQueued = 9;
    ASSERT_EQ(bridge.GetQueueStatus(hA, &nQueued), kD2xxOk);
    EXPECT_EQ(nQueued, 0u);
    // before is taken after the write, so the elapsed time counts only the reads' waits.
    const auto before = clock.Now();
    uint8_t buffer[4] = {};
    ASSERT_EQ(bridge.Read(hA, buffer, 1, &nDone), kD2xxOk);
    EXPECT_EQ(nDone, 1u);
    // The read moved the virtual clock forward by exactly the 16 ms latency timer; no real time
    // passes.
    EXPECT_EQ(clock.Now() - before, std::chrono::milliseconds(16));

    // Nothing more will come: without a read time-out the wait ends at the limit as an error,
    // with one it ends at the time-out with what came.
    EXPECT_EQ(bridge.Read(hA, buffer, 1, &nDone), kD2xxIoError);
    // On the error no bytes are reported, and the second read has added kD2xxReadWaitLimitMs on
    // top of the first 16 ms.
    EXPECT_EQ(nDone, 0u);
    EXPECT_EQ(clock.Now() - before,
              std::chrono::milliseconds(16) + std::chrono::milliseconds(kD2xxReadWaitLimitMs));
    // A 250 ms read time-out (the write time-out is 5000 ms) makes the next empty read end as
    // kD2xxOk with zero bytes instead of as an error.
    ASSERT_EQ(bridge.SetTimeouts(hA, 250, 5000), kD2xxOk);
    EXPECT_EQ(bridge.Read(hA, buffer, 1, &nDone), kD2xxOk);
    EXPECT_EQ(nDone, 0u);
}

// Each call becomes one trace line: its role, then its arguments. Characters and bit modes are
// shown in hex, written bytes as lowercase hex with no spaces, and a read as its count followed by
// the bytes it got.
TEST(SimDisplayBridgeTest, TraceRecordsEveryCallByRole)
{
    CVirtualClock clock;
    CWireTrace trace;
    CSimDisplayBridge simBridge(clock);
    CTracingD2xx bridge(simBridge, trace);
    D2xxHandle hA = nullptr;
    bridge.Open(0, &hA);
    uint32_t n = 0;
    bridge.SetUSBParameters(hA, 65536, 65535);
    bridge.SetChars(hA, 0, 0, 0, 0);
    bridge.SetTimeouts(hA, 0, 5000);
    bridge.SetLatencyTimer(hA, 2);
    bridge.SetBitMode(hA, 0, 2);
    // The bridge answers these two written bytes with 0xFA followed by the first byte, which the
    // trace shows as "read 2 faaa".
    const uint8_t bad[] = {0xAA, 0x87};
    bridge.Write(hA, bad, 2, &n);
    // The queue holds both answer bytes before Read takes them, which shows as "queue-status 2".
    bridge.GetQueueStatus(hA, &n);
    uint8_t echo[2];
    bridge.Read(hA, echo, 2, &n);
    bridge.Close(hA);
    const std::vector<std::string> expected = {
        "open 0",
        "set-usb-parameters 65536 65535",
        "set-chars 0x00 0 0x00 0",
        "set-timeouts 0 5000",
        "set-latency-timer 2",
        "set-bit-mode 0x00 0x02",
        "write aa87",
        "queue-status 2",
        "read 2 faaa",
        "close",
    };
    // Comparing the vectors checks both the number of lines and their order.
    EXPECT_EQ(trace.Lines(), expected);
}

// Each accepted text sets one field. Refused are a missing or empty value, zero, a negative, a
// non-number, a value on a flag, a byte string with an odd length or non-hex digits, a count too
// big to hold, an unknown name, and the empty text.
TEST(BridgeFaultTest, ParsesEveryFaultTextAndRefusesTheRest)
{
    SimBridgeOptions options;
    std::string error;
    for (const char* faultText :
         {"unplug=120", "silent=7", "nack=3", "handshake-fail=9", "erase-stuck=2", "page-stuck=5",
          "page-not-ready=6", "bad-checksum=3", "status-stuck", "no-erase", "input4-high",
          "input5-never", "input5-delay=250", "no-echo", "stale=01FA", "pre-echo=fa"})
        EXPECT_TRUE(ParseBridgeFault(faultText, options, error)) << faultText << ": " << error;
    const SimBridgeFaults& f = options.faults;
    EXPECT_EQ(f.nUnplugAtCall, 120u);
    EXPECT_EQ(f.nSilentFromCall, 7u);
    EXPECT_EQ(f.nNackByte, 3u);
    EXPECT_EQ(f.nHandshakeFailures, 9u);
    EXPECT_EQ(f.nEraseStuck, 2u);
    EXPECT_EQ(f.nPageStuck, 5u);
    EXPECT_EQ(f.nPageNotReady, 6u);
    EXPECT_EQ(f.nBadChecksum, 3u);
    EXPECT_TRUE(f.bStatusWriteStuck && f.bNoErase && f.bInput4High && f.bInput5Never && f.bNoEcho);
    // input5-delay is given in milliseconds and stored in microseconds: 250 becomes 250000.
    EXPECT_EQ(options.timing.nInput5DelayUs, 250000);
    // Byte strings are read two hex digits per byte, and both upper case ("01FA") and lower case
    // ("fa") parse.
    EXPECT_EQ(f.staleBytes, (std::vector<uint8_t>{0x01, 0xFA}));
    EXPECT_EQ(f.preEchoBytes, (std::vector<uint8_t>{0xFA}));

    for (const char* faultText :
         {"unplug", "unplug=0", "unplug=-1", "unplug=x", "nack=", "no-erase=1", "stale=abc",
          "stale=zz", "pre-echo", "bad-checksum=99999999999", "input5-delay=-5", "melt", ""}) {
        // A fresh options object for each text, so no refusal can lean on fields set earlier.
        // Every refusal must also leave a message in error.
        SimBridgeOptions untouched;
        error.clear();
        EXPECT_FALSE(ParseBridgeFault(faultText, untouched, error)) << faultText;
        EXPECT_FALSE(error.empty()) << faultText;
    }
}

} // namespace
