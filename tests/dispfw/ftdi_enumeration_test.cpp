/*
 * Tests run EnumerateFtdiDevices against CListD2xx, a scripted D2XX device list that can fail the
 * list, a detail lookup, an open or a COM port query; one test uses the simulated display's D2XX
 * bus. The table shows which records are kept. A channel with flag bit 0 set is kept with port -1,
 * whatever its id. A channel with id 0x04036010 whose description ends in " B" is opened by
 * location, asked for its COM port, then closed. The kept records replace the caller's list;
 * failures return -1, with the list left as shown per case.
 */
#include "dispfw/ftdi_enumeration.h"
#include "sim/sim_d2xx_bus.h"
#include "tests/support/unused_d2xx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A D2XX device list as the library reports it, with the failures the enumeration must survive.
struct ListedDevice {
    uint32_t dwFlags = 0;
    // The id packs vendor 0x0403 in the high half and product 0x6010 in the low half, as the
    // records test reads them back.
    uint32_t dwId = 0x04036010;
    uint32_t dwLocId = 0;
    std::string serial;
    std::string description; // copied into the 64-byte field; longer than 63 leaves no NUL
    int32_t nComPort = -1;
    bool bOpenFails = false;
    bool bComPortFails = false;
};

class CListD2xx final : public CUnusedD2xx {
public:
    std::vector<ListedDevice> devices;
    bool bListFails = false;
    // 0xFFFFFFFF is a sentinel meaning report devices.size(). Any other value is reported as
    // given, even past the list.
    uint32_t nReportedCount = 0xFFFFFFFF; // all ones: report devices.size()
    std::optional<uint32_t> failDetailAt;
    int nOpen = 0;

    D2xxStatus CreateDeviceInfoList(uint32_t* pn) override
    {
        if (bListFails)
            return kD2xxIoError;
        *pn = nReportedCount != 0xFFFFFFFF ? nReportedCount : static_cast<uint32_t>(devices.size());
        return kD2xxOk;
    }
    D2xxStatus GetDeviceInfoDetail(uint32_t i, uint32_t* pFlags, uint32_t* pType, uint32_t* pId,
                                   uint32_t* pLoc, char* pSerial, char* pDesc,
                                   D2xxHandle* pH) override
    {
        // An index past the list, or the one chosen in failDetailAt, reports the device as not
        // found.
        if (i >= devices.size() || (failDetailAt && *failDetailAt == i))
            return kD2xxDeviceNotFound;
        const ListedDevice& d = devices[i];
        *pFlags = d.dwFlags;
        *pType = 6;
        *pId = d.dwId;
        *pLoc = d.dwLocId;
        // Both fields are zeroed first, so any string shorter than its cap ends in NUL.
        std::memset(pSerial, 0, kD2xxDetailSerialSize);
        std::memset(pDesc, 0, kD2xxDetailDescriptionSize);
        std::memcpy(pSerial, d.serial.data(), std::min<size_t>(d.serial.size(), 15));
        // A description of 64 bytes or more fills the whole field and leaves no terminating NUL.
        std::memcpy(pDesc, d.description.data(), std::min<size_t>(d.description.size(), 64));
        *pH = nullptr;
        return kD2xxOk;
    }
    D2xxStatus OpenByLocation(uint32_t loc, uint32_t flags, D2xxHandle* ph) override
    {
        EXPECT_EQ(flags, kD2xxOpenByLocation);
        for (size_t i = 0; i < devices.size(); ++i) {
            // Only a channel not flagged open can be opened, so the test setups expect only
            // unopened display channels to be opened.
            if (devices[i].dwLocId == loc && !(devices[i].dwFlags & kD2xxFlagOpened)) {
                if (devices[i].bOpenFails)
                    return kD2xxDeviceNotOpened;
                ++nOpen;
                *ph = reinterpret_cast<D2xxHandle>(i + 1);
                return kD2xxOk;
            }
        }
        return kD2xxDeviceNotFound;
    }
    D2xxStatus GetComPortNumber(D2xxHandle h, int32_t* pPort) override
    {
        const ListedDevice& d = devices[reinterpret_cast<uintptr_t>(h) - 1];
        if (d.bComPortFails)
            return kD2xxIoError;
        *pPort = d.nComPort;
        return kD2xxOk;
    }
    D2xxStatus Close(D2xxHandle) override
    {
        // nOpen rises on each successful open and falls on each close, so it must end at 0.
        --nOpen;
        return kD2xxOk;
    }
};

// Flag bit 0 marks this channel open, and its id is 0. It is kept with port -1 and an empty
// description.
ListedDevice OpenChannel()
{
    ListedDevice d;
    d.dwFlags = kD2xxFlagOpened;
    d.dwId = 0;
    return d;
}

// This channel has the default id, location 0x1012, port 7 and a description ending in " B", so it
// is queried for its port.
ListedDevice SerialChannel()
{
    ListedDevice d;
    d.dwLocId = 0x1012;
    d.serial = "A1B2C3D4B";
    d.description = "VQ Display B";
    d.nComPort = 7;
    return d;
}

const ListedDevice kOpenChannel = OpenChannel();
const ListedDevice kSerialChannel = SerialChannel();

struct EnumerationCase {
    const char* name;
    std::vector<ListedDevice> devices;
    int32_t expected;
    std::vector<int32_t> comPorts; // of the records left in the list
};

class FtdiEnumeration : public ::testing::TestWithParam<EnumerationCase> {};

TEST_P(FtdiEnumeration, CountsOpenChannelsAndDisplaySerialChannels)
{
    const EnumerationCase& c = GetParam();
    CListD2xx d2xx;
    d2xx.devices = c.devices;
    // The three default records must be gone afterwards; only the records the enumeration keeps
    // may remain.
    std::vector<FtdiDeviceRecord> records(3); // stale records must go

    EXPECT_EQ(EnumerateFtdiDevices(d2xx, records), c.expected);
    std::vector<int32_t> ports;
    for (const FtdiDeviceRecord& r : records)
        ports.push_back(r.nComPort);
    EXPECT_EQ(ports, c.comPorts);
    EXPECT_EQ(d2xx.nOpen, 0) << "every channel opened for its port number is closed again";
}

// The device is taken by value, so the shared constants stay unchanged.
ListedDevice With(ListedDevice d, void (*change)(ListedDevice&))
{
    change(d);
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FtdiEnumeration,
    ::testing::Values(
        EnumerationCase{"NoDevice", {}, 0, {}},
        EnumerationCase{"OneDisplay", {kOpenChannel, kSerialChannel}, 2, {-1, 7}},
        // A high-speed chip sets flag 0x2 on every channel: only bit 0 means open.
        EnumerationCase{"HighSpeedFlagIsNotOpen",
                        {With(kOpenChannel, [](ListedDevice& d) { d.dwFlags |= 0x2; }),
                         With(kSerialChannel, [](ListedDevice& d) { d.dwFlags = 0x2; })},
                        2,
                        {-1, 7}},
        EnumerationCase{"SerialChannelListedFirst", {kSerialChannel, kOpenChannel}, 2, {7, -1}},
        EnumerationCase{
            "ChannelAIsPassedOver",
            {kOpenChannel,
             With(kSerialChannel, [](ListedDevice& d) { d.description = "VQ Display A"; })},
            1,
            {-1}},
        EnumerationCase{
            "OtherVendorOpenIsCounted",
            {With(kOpenChannel, [](ListedDevice& d) { d.dwId = 0x12345678; }), kSerialChannel},
            2,
            {-1, 7}},
        EnumerationCase{"OtherProductIsSkipped",
                        {With(kSerialChannel, [](ListedDevice& d) { d.dwId = 0x04036001; })},
                        0,
                        {}},
        EnumerationCase{"DescriptionJustB",
                        {With(kSerialChannel, [](ListedDevice& d) { d.description = "B"; })},
                        0,
                        {}},
        EnumerationCase{"DescriptionSpaceB",
                        {With(kSerialChannel, [](ListedDevice& d) { d.description = " B"; })},
                        1,
                        {7}},
        EnumerationCase{"DescriptionWithoutNul",
                        {kOpenChannel, With(kSerialChannel,
                                            [](ListedDevice& d) {
                                                // The 62 characters plus " B" make 64 bytes, which
                                                // fill the field with no NUL. The call fails, and
                                                // only the earlier open channel's record remains.
                                                d.description = std::string(62, 'x') + " B";
                                            })},
                        -1,
                        {-1}},
        EnumerationCase{
            "OpenByLocationFails",
            {kOpenChannel, With(kSerialChannel, [](ListedDevice& d) { d.bOpenFails = true; })},
            -1,
            {-1}},
        EnumerationCase{
            "ComPortQueryFails",
            {kOpenChannel, With(kSerialChannel, [](ListedDevice& d) { d.bComPortFails = true; })},
            -1,
            {-1}},
        EnumerationCase{"TwoDisplays",
                        {kOpenChannel, kSerialChannel, kOpenChannel,
                         With(kSerialChannel,
                              [](ListedDevice& d) {
                                  // The second display needs its own location, since
                                  // OpenByLocation matches by location, and its own port so the
                                  // records can be told apart.
                                  d.dwLocId = 0x2012;
                                  d.nComPort = 9;
                              })},
                        4,
                        {-1, 7, -1, 9}}),
    [](const ::testing::TestParamInfo<EnumerationCase>& info) { return info.param.name; });

TEST(FtdiEnumerationFailures, ListFailureLeavesTheCallersListAlone)
{
    CListD2xx d2xx;
    d2xx.bListFails = true;
    std::vector<FtdiDeviceRecord> records(2);
    records[0].nComPort = 5;
    EXPECT_EQ(EnumerateFtdiDevices(d2xx, records), -1);
    ASSERT_EQ(records.size(), 2u);
    // The list failure comes before anything is written, so the caller's two records keep their
    // contents.
    EXPECT_EQ(records[0].nComPort, 5);
}

TEST(FtdiEnumerationFailures, CountAboveSignedRangeFails)
{
    CListD2xx d2xx;
    // 0x80000000 does not fit in the signed count that EnumerateFtdiDevices returns, so the call
    // fails.
    d2xx.nReportedCount = 0x80000000u;
    std::vector<FtdiDeviceRecord> records;
    EXPECT_EQ(EnumerateFtdiDevices(d2xx, records), -1);
}

TEST(FtdiEnumerationFailures, DetailFailureKeepsEarlierRecords)
{
    CListD2xx d2xx;
    d2xx.devices = {kOpenChannel, kSerialChannel};
    d2xx.failDetailAt = 1;
    std::vector<FtdiDeviceRecord> records;
    EXPECT_EQ(EnumerateFtdiDevices(d2xx, records), -1);
    // The open channel at index 0 was already recorded before the lookup at index 1 failed.
    EXPECT_EQ(records.size(), 1u);
}

TEST(FtdiEnumerationRecords, CarryTheListedFields)
{
    CListD2xx d2xx;
    d2xx.devices = {kOpenChannel, kSerialChannel};
    std::vector<FtdiDeviceRecord> records;
    ASSERT_EQ(EnumerateFtdiDevices(d2xx, records), 2);
    EXPECT_EQ(records[0].wVendorId, 0);
    EXPECT_EQ(records[0].strDescription, "");
    EXPECT_EQ(records[0].dwLocationId, 0u);
    EXPECT_EQ(records[1].wVendorId, 0x0403);
    EXPECT_EQ(records[1].wProductId, 0x6010);
    EXPECT_EQ(records[1].strSerialNumber, "A1B2C3D4B");
    EXPECT_EQ(records[1].strDescription, "VQ Display B");
    EXPECT_EQ(records[1].dwLocationId, 0x1012u);
}

// On the simulated display, as on the FT2232H, the closed channel B carries the high-speed flag:
// it is listed with its port, not taken for an open channel.
TEST(FtdiEnumerationRecords, SimulatedDisplayListsChannelBWithItsPort)
{
    CVirtualClock clock;
    CSimDisplayBridge display(clock);
    CSimD2xxBus bus(display);
    D2xxHandle hA = nullptr;
    // Opening channel A flags it open, so it is listed with port -1. Channel B, still closed, is
    // queried for the port the simulation gives it.
    ASSERT_EQ(bus.Open(0, &hA), kD2xxOk);
    std::vector<FtdiDeviceRecord> records;
    ASSERT_EQ(EnumerateFtdiDevices(bus, records), 2);
    EXPECT_EQ(records[0].nComPort, -1);
    EXPECT_EQ(records[1].nComPort, CSimDisplayBridge::kChannels[1].nComPort);
    EXPECT_EQ(records[1].strDescription, "VQ Display B");
}

} // namespace
