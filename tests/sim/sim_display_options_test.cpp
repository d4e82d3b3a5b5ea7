#include "sim/sim_display_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    for (const unsigned uScope : {unsigned{kSimFaultsOfFx3Writer}, unsigned{kSimFaultsOfUpdate}}) {
        for (const CCase& c : cases) {
            SimDisplayOptions options;
            std::string error;
            ASSERT_TRUE(ParseSimFault(c.pszText, uScope, options, error)) << c.pszText << error;
            EXPECT_EQ(options.nFailFx3Transfer, c.nTransfer) << c.pszText;
            EXPECT_EQ(options.dwFx3Error, c.dwError) << c.pszText << " scope " << uScope;
        }
    }
    for (const char* pszText : {"fx3-transfer", "fx3-transfer=", "fx3-transfer=0", "fx3-transfer=x",
                                "fx3-transfer=3:", "fx3-transfer=3:-1", "fx3-transfer=-3",
                                "fx3-transfer=3:4294967296", "transfer:3", "transfer:3:31"}) {
        SimDisplayOptions options;
        std::string error;
        EXPECT_FALSE(ParseSimFault(pszText, kSimFaultsOfUpdate, options, error)) << pszText;
        EXPECT_FALSE(error.empty()) << pszText;
        EXPECT_EQ(options.nFailFx3Transfer, 0u) << pszText;
    }
}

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
                EXPECT_NE(error.find("does not apply"), std::string::npos) << error;
            }
        }
    }

    SimDisplayOptions options;
    std::string error;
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

    for (const char* pszText :
         {"serial=melt", "serial", "no-monitor=1", "descriptor=yes", "melt", ""}) {
        SimDisplayOptions untouched;
        error.clear();
        EXPECT_FALSE(ParseSimFault(pszText, kSimFaultsOfUpdate, untouched, error)) << pszText;
        EXPECT_FALSE(error.empty()) << pszText;
    }
}

TEST(SimFaultGrammar, FaultsReachTheSimulatedFx3)
{
    SimDisplayOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimFault("fx3-transfer=2", kSimFaultsOfFx3Writer, options, error));
    ASSERT_TRUE(ParseSimFault("descriptor", kSimFaultsOfFx3Writer, options, error));
    CSimFx3 fx3;
    ApplySimFx3Faults(options, fx3);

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
    ++i;
    ASSERT_EQ(ApplySimDisplayOption(args, i, options, error), 1) << error;
    EXPECT_EQ(options.speed, EFx3LinkSpeed::High);
}

} // namespace
