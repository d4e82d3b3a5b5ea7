/*
 * Tests the fault grammar shared by the simulator's commands and the options that shape the
 * simulated display. ParseSimFault takes one fault text and a scope that names the parts a command
 * runs, sets fields of SimDisplayOptions, and refuses a fault outside that scope with a "does not
 * apply" message. ApplySimDisplayOption reads command-line words at an index. Later tests carry
 * parsed line faults into a CSimDisplay and a CSerialPort and time one version query on the
 * display's virtual clock, so what the parser stores is checked by what the port actually reads.
 */
#include "device/serial_port.h"
#include "sim/sim_display.h"
#include "sim/sim_display_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// fx3-transfer=N[:code] names a transfer N counted from 1 and an optional code, which may be
// decimal, 0x hex, or none for 0. Without a code it is kErrorStall, in the FX3 writer's scope and
// the update's alike.
TEST(SimFaultGrammar, TheFx3TransferFaultReadsAlikeInEveryCommandWithOneDefaultCode)
{
    struct CCase {
        const char* pszText;
        uint32_t nTransfer;
        uint32_t dwError;
    };
    const CCase cases[] = {
        {"fx3-transfer=3", 3, CSimFx3::kErrorStall},
        {"fx3-transfer=3:1167", 3, 1167},
        {"fx3-transfer=3:0x48F", 3, 1167},
        {"fx3-transfer=3:none", 3, 0},
    };
    // The scope constants are cast to unsigned so both sit in one initializer list.
    for (const unsigned uScope : {unsigned{kSimFaultsOfFx3Writer}, unsigned{kSimFaultsOfUpdate}}) {
        for (const CCase& c : cases) {
            SimDisplayOptions options;
            std::string error;
            ASSERT_TRUE(ParseSimFault(c.pszText, uScope, options, error)) << c.pszText << error;
            EXPECT_EQ(options.nFailFx3Transfer, c.nTransfer) << c.pszText;
            EXPECT_EQ(options.dwFx3Error, c.dwError) << c.pszText << " scope " << uScope;
        }
    }
    // Refused are a missing, empty, zero or negative count, a colon with no code, a negative code,
    // and 4294967296 (2^32, one past what a uint32_t holds). The colon-only spelling "transfer:3"
    // is also refused.
    for (const char* pszText : {"fx3-transfer", "fx3-transfer=", "fx3-transfer=0", "fx3-transfer=x",
                                "fx3-transfer=3:", "fx3-transfer=3:-1", "fx3-transfer=-3",
                                "fx3-transfer=3:4294967296", "transfer:3", "transfer:3:31"}) {
        SimDisplayOptions options;
        std::string error;
        EXPECT_FALSE(ParseSimFault(pszText, kSimFaultsOfUpdate, options, error)) << pszText;
        EXPECT_FALSE(error.empty()) << pszText;
        // nFailFx3Transfer stays 0, so a refused text leaves no partial value behind.
        EXPECT_EQ(options.nFailFx3Transfer, 0u) << pszText;
    }
}

// The display writer takes only the bridge's faults and the FX3 writer only the FX3's. The update
// takes every fault, including those of serial discovery and of the other devices, which neither
// writer takes.
TEST(SimFaultGrammar, EachCommandTakesTheFaultsOfThePartsItRuns)
{
    struct CCase {
        const char* pszText;
        bool bDisplayWriter;
        bool bFx3Writer;
    };
    // An update takes every one of them.
    const CCase cases[] = {
        {"unplug=3", true, false},       {"input4-high", true, false},
        {"stale=01fa", true, false},     {"fx3-transfer=2", false, true},
        {"descriptor", false, true},     {"no-usb-handle", false, true},
        {"serial=refuse", false, false}, {"camera-version", false, false},
        {"no-monitor", false, false},    {"second-display", false, false},
        {"other-ftdi", false, false},
    };
    // Each fault is tried in all three scopes, and the update scope always takes it.
    for (const CCase& c : cases) {
        const std::pair<unsigned, bool> scopes[] = {{kSimFaultsOfDisplayWriter, c.bDisplayWriter},
                                                    {kSimFaultsOfFx3Writer, c.bFx3Writer},
                                                    {kSimFaultsOfUpdate, true}};
        for (const auto& [uScope, bTaken] : scopes) {
            SimDisplayOptions options;
            std::string error;
            EXPECT_EQ(ParseSimFault(c.pszText, uScope, options, error), bTaken)
                << c.pszText << " scope " << uScope << ": " << error;
            if (!bTaken) {
                // The wording "does not apply" sets a scope refusal apart from a syntax error.
                EXPECT_NE(error.find("does not apply"), std::string::npos) << error;
            }
        }
    }

    SimDisplayOptions options;
    std::string error;
    // Flags that can repeat add up: "other-ftdi" twice gives nOtherFtdi 2, and one
    // "second-display" brings nDisplays to 2. nack=4 goes through to the bridge's own faults.
    for (const char* pszText :
         {"serial=late", "descriptor", "no-usb-handle", "camera-version", "no-monitor",
          "second-display", "other-ftdi", "other-ftdi", "nack=4"})
        ASSERT_TRUE(ParseSimFault(pszText, kSimFaultsOfUpdate, options, error)) << error;
    EXPECT_EQ(options.serialFault, ESimSerialFault::LateReply);
    EXPECT_TRUE(options.bFx3DescriptorFails && options.bNoUsbHandle &&
                options.bCameraVersionFails && options.bNoMonitor);
    EXPECT_EQ(options.nDisplays, 2u);
    EXPECT_EQ(options.nOtherFtdi, 2u);
    EXPECT_EQ(options.bridge.faults.nNackByte, 4u);

    // Refused are an unknown serial mode, a bare "serial", a value given to a flag, and unknown or
    // empty text.
    for (const char* pszText :
         {"serial=melt", "serial", "no-monitor=1", "descriptor=yes", "melt", ""}) {
        SimDisplayOptions untouched;
        error.clear();
        EXPECT_FALSE(ParseSimFault(pszText, kSimFaultsOfUpdate, untouched, error)) << pszText;
        EXPECT_FALSE(error.empty()) << pszText;
    }
}

// The parsed faults reach CSimFx3 only through ApplySimFx3Faults. The failed descriptor read is
// not counted as a transfer, so the first vendor request succeeds and the second, transfer 2,
// stalls.
TEST(SimFaultGrammar, FaultsReachTheSimulatedFx3)
{
    SimDisplayOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimFault("fx3-transfer=2", kSimFaultsOfFx3Writer, options, error));
    ASSERT_TRUE(ParseSimFault("descriptor", kSimFaultsOfFx3Writer, options, error));
    CSimFx3 fx3;
    // This must run before the calls under test, since the faults are given to the fx3 object
    // here.
    ApplySimFx3Faults(options, fx3);

    // One object serves both interfaces: the handle from the camera side is used on the USB side.
    ICameraLibrary& camera = fx3;
    const UsbDeviceHandle hUsb = camera.GetUsbDeviceHandle(camera.Open(0));
    IUsbAccessLibrary& usb = fx3;
    uint8_t descriptor[64] = {};
    uint32_t nLength = 0;
    EXPECT_FALSE(usb.GetConfigurationDescriptor(hUsb, descriptor, sizeof(descriptor), &nLength));
    uint8_t page[16] = {};
    uint32_t nSent = 0;
    EXPECT_TRUE(usb.VendorOrClassRequest(hUsb, kUsbRequestTypeVendorOut, 0x82, 0x0081, 0,
                                         sizeof(page), page, &nSent));
    EXPECT_FALSE(usb.VendorOrClassRequest(hUsb, kUsbRequestTypeVendorOut, 0x82, 0x0081, 0,
                                          sizeof(page), page, &nSent));
    EXPECT_EQ(usb.GetLastError(), CSimFx3::kErrorStall);
}

// --slow-flash takes no value word. It returns 1 and leaves i at 0, and sets the 2 s erase, 3 ms
// page program and 15 ms status write times.
TEST(SimDisplayOptions, SlowFlashTakesTheDatasheetMaxima)
{
    SimDisplayOptions options;
    const std::vector<std::string> args = {"--slow-flash", "--speed", "high"};
    std::string error;
    size_t i = 0;
    ASSERT_EQ(ApplySimDisplayOption(args, i, options, error), 1) << error;
    EXPECT_EQ(i, 0u);
    const SimBridgeTiming& timing = options.bridge.timing;
    EXPECT_EQ(timing.nEraseUs, 2000000);
    EXPECT_EQ(timing.nPageProgramUs, 3000);
    EXPECT_EQ(timing.nStatusWriteUs, 15000);
    // The link is left as it was.
    EXPECT_EQ(timing.nRoundTripUs, SimBridgeTiming{}.nRoundTripUs);
    // i now points at --speed, which reads its value ("high") from the next word.
    ++i;
    ASSERT_EQ(ApplySimDisplayOption(args, i, options, error), 1) << error;
    EXPECT_EQ(options.speed, EFx3LinkSpeed::High);
}

// The faults of the FX3's transfers and descriptor and of the serial line's timing, as texts:
// what each sets, and the values each refuses.
TEST(SimFaultGrammar, ReadsTheTransferDescriptorAndLineTimingFaults)
{
    SimDisplayOptions options;
    std::string error;
    // Latency is given in milliseconds and stored in microseconds (999 becomes 999000).
    // serial-pause=after:ms adds one pause after the given byte count, so two pause texts make two
    // entries.
    for (const char* pszText :
         {"fx3-stuck=4", "fx3-short=38", "descriptor-bytes=0902ff", "serial=partial",
          "serial-parity=3", "serial-latency=999", "serial-pause=1:4990", "serial-pause=2:0"})
        ASSERT_TRUE(ParseSimFault(pszText, kSimFaultsOfUpdate, options, error)) << error;
    EXPECT_EQ(options.nStuckFx3Transfer, 4u);
    EXPECT_EQ(options.nShortFx3Transfer, 38u);
    EXPECT_EQ(options.fx3Descriptor, (std::vector<uint8_t>{0x09, 0x02, 0xFF}));
    EXPECT_EQ(options.serialFault, ESimSerialFault::Partial);
    EXPECT_EQ(options.nSerialParityByte, 3u);
    EXPECT_EQ(options.nSerialLatencyUs, 999000);
    ASSERT_EQ(options.serialPauses.size(), 2u) << "pauses add up";
    EXPECT_EQ(options.serialPauses[0].nAfterBytes, 1u);
    EXPECT_EQ(options.serialPauses[0].pause, std::chrono::milliseconds(4990));
    EXPECT_EQ(options.serialPauses[1].nAfterBytes, 2u);

    // The FX3's faults belong to its writer's road, the line's to discovery.
    EXPECT_TRUE(ParseSimFault("fx3-stuck=1", kSimFaultsOfFx3Writer, options, error));
    // fx3 faults are refused in the display writer's scope, and line faults in the FX3 writer's.
    EXPECT_FALSE(ParseSimFault("fx3-short=1", kSimFaultsOfDisplayWriter, options, error));
    EXPECT_FALSE(ParseSimFault("serial-latency=5", kSimFaultsOfFx3Writer, options, error));

    // Refused are zero counts, negatives, non-numbers, missing parts, odd-length or non-hex bytes,
    // a latency or pause above 60000 ms, a pause after byte 0, and the unknown mode "part".
    for (const char* pszText :
         {"fx3-stuck", "fx3-stuck=0", "fx3-short=-1", "fx3-short=x", "descriptor-bytes",
          "descriptor-bytes=", "descriptor-bytes=abc", "descriptor-bytes=0g", "serial-parity=0",
          "serial-latency=60001", "serial-latency=-1", "serial-latency=", "serial-pause=1",
          "serial-pause=0:5", "serial-pause=1:", "serial-pause=:5", "serial-pause=1:60001",
          "serial=part"}) {
        SimDisplayOptions untouched;
        error.clear();
        EXPECT_FALSE(ParseSimFault(pszText, kSimFaultsOfUpdate, untouched, error)) << pszText;
        EXPECT_FALSE(error.empty()) << pszText;
        // A sum of zero shows that none of the three counters was set.
        EXPECT_EQ(untouched.nStuckFx3Transfer + untouched.nShortFx3Transfer +
                      untouched.nSerialParityByte,
                  0u)
            << pszText;
        // fx3Descriptor is tested as unset with !, and the latency must stay zero.
        EXPECT_TRUE(untouched.serialPauses.empty() && !untouched.fx3Descriptor &&
                    !untouched.nSerialLatencyUs)
            << pszText;
    }
}

// One exchange on the simulated display's line, as the device object makes it: the status and
// the time it took on the display's clock.
struct CExchange {
    int32_t nStatus;
    // Measured on the simulated display's virtual clock, not on wall time.
    std::chrono::microseconds elapsed;
};

// Builds a fresh display with the given faults and version text "01.04.00", opens its port, and
// times one QueryVersion on the display's clock, so each case starts with its own clock.
CExchange QueryOnce(const std::vector<std::string>& faults)
{
    SimDisplayOptions options;
    options.versionText = "01.04.00";
    std::string error;
    for (const std::string& fault : faults) {
        EXPECT_TRUE(ParseSimFault(fault, kSimFaultsOfUpdate, options, error)) << error;
    }
    CSimDisplay sim(options);
    // No retries, so a single spoiled reply shows as a failure instead of being retried away.
    CSerialPort port(sim.Serial(), sim.Serial().PortNumber(), /*nRetries=*/0);
    EXPECT_TRUE(port.IsOpen());
    VersionText abVersion{};
    // start is taken after the port is open, so elapsed covers only the query.
    const std::chrono::microseconds start = sim.Clock().Now();
    const int32_t nStatus = port.QueryVersion(abVersion);
    return CExchange{nStatus, sim.Clock().Now() - start};
}

// The line's faults reach the display's port: a reply just inside each of the query's limits
// is read, one just outside is not, and a cut-off reply or a byte with a parity error spoils
// the frame.
TEST(SimFaultGrammar, LineFaultsShapeTheRepliesTheQueryReads)
{
    using std::chrono::milliseconds;
    struct CCase {
        std::vector<std::string> faults;
        int32_t nStatus;
        milliseconds atLeast; // the exchange took at least this long on the display's clock
    };
    // Each limit is probed from both sides. The first byte must come within 1 s, the length byte
    // within 5 s of the start byte, and the rest within what is left of those 5 s. A cut-off reply
    // waits the full 5 s, and a parity error fails the frame at once.
    const CCase cases[] = {
        {{}, kSerialOk, milliseconds(0)},
        // The first byte within one second.
        {{"serial-latency=999"}, kSerialOk, milliseconds(999)},
        {{"serial-latency=1001"}, kSerialNoReply, milliseconds(1000)},
        // The length byte within five seconds of the start byte.
        {{"serial-pause=1:4990"}, kSerialOk, milliseconds(4990)},
        {{"serial-pause=1:5010"}, kSerialBadReply, milliseconds(5000)},
        // The rest within what is left of the five seconds.
        {{"serial-pause=2:4990"}, kSerialOk, milliseconds(4990)},
        {{"serial-pause=2:5010"}, kSerialBadReply, milliseconds(5000)},
        {{"serial=partial"}, kSerialBadReply, milliseconds(5000)},
        {{"serial-parity=1"}, kSerialBadReply, milliseconds(0)},
        {{"serial-parity=16"}, kSerialBadReply, milliseconds(0)},
    };
    for (const CCase& c : cases) {
        const CExchange exchange = QueryOnce(c.faults);
        const std::string name = c.faults.empty() ? "no fault" : c.faults[0];
        EXPECT_EQ(exchange.nStatus, c.nStatus) << name;
        EXPECT_GE(exchange.elapsed, c.atLeast) << name;
        // The upper bound of atLeast + 100 ms shows that the exchange ended at the limit and did
        // not run on past it.
        EXPECT_LT(exchange.elapsed, c.atLeast + milliseconds(100)) << name;
    }
}

// A byte with a parity error reaches the host as the port is told to treat it: as it came (one
// bit off), as the error character, or as a failed read.
TEST(SimSerialResponder, ParityErrorIsDeliveredAsThePortIsSetUp)
{
    // bReadOk says whether Read succeeds, and nByte is what the spoiled first byte should read as.
    struct CCase {
        const char* pszName;
        bool bErrorCharReplace;
        bool bAbortOnError;
        bool bReadOk;
        uint8_t nByte;
    };
    const CCase cases[] = {
        {"as it came", false, false, true, 0x58},
        {"error character", true, false, true, 0x3F},
        {"abort on error", false, true, false, 0},
    };
    for (const CCase& c : cases) {
        CVirtualClock clock;
        CSimSerialResponder display(clock);
        // Counting starts at 1: byte 1 is the reply's first byte, which lands in bytes[0].
        display.SetParityErrorByte(1);
        std::unique_ptr<ISerialDevice> port = display.Open(display.PortNumber());
        ASSERT_NE(port, nullptr);
        SerialLineSettings settings;
        ASSERT_TRUE(port->GetLineSettings(&settings));
        // Even parity with checking on, and 0x3F as the character that may stand in for a bad
        // byte.
        settings.nBaudRate = 38400;
        settings.parity = ESerialParity::Even;
        settings.bParityCheck = true;
        settings.bErrorCharReplace = c.bErrorCharReplace;
        settings.chError = 0x3F;
        settings.bAbortOnError = c.bAbortOnError;
        ASSERT_TRUE(port->SetLineSettings(settings));
        SerialTimeouts timeouts;
        // A 100 ms read time-out keeps the wait short.
        timeouts.nReadTotalConstantMs = 100;
        ASSERT_TRUE(port->SetTimeouts(timeouts));
        const uint8_t query[] = {0x59, 0x07, 0x01, 0x00, 0x03, 0x00, 0x01, 0xFF, 0x0B};
        uint32_t n = 0;
        ASSERT_TRUE(port->Write(query, sizeof(query), &n));
        uint8_t bytes[2] = {};
        // With bAbortOnError the read itself fails, so no byte values are checked.
        EXPECT_EQ(port->Read(bytes, 2, &n), c.bReadOk) << c.pszName;
        if (c.bReadOk) {
            ASSERT_EQ(n, 2u) << c.pszName;
            // As it came, the spoiled byte reads 0x58; when replaced, it reads chError, 0x3F.
            EXPECT_EQ(bytes[0], c.nByte) << c.pszName;
            EXPECT_EQ(bytes[1], 0x0E) << c.pszName << ": only the one byte is spoilt";
        }
    }
}

} // namespace
