#include "sim/sim_d2xx_bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Another FTDI device's fields are filled as the display's channels' are: cut to leave room for
// the NUL, zeros behind, and nothing written where the caller passed no buffer.
TEST(SimD2xxBusTest, FillsAnotherDevicesFieldsAsTheDisplaysAre)
{
    CVirtualClock clock;
    CSimDisplayBridge display(clock);
    CSimD2xxBus bus(display);
    SimOtherFtdiDevice other;
    other.serial = std::string(100, 'S');
    other.description = "Cable";
    bus.AddOther(other);
    constexpr uint32_t kOther = 2; // after the display's two channels
    constexpr uint32_t kByIndex = kD2xxListByIndex | kD2xxOpenBySerialNumber;

    char serial[kD2xxListSerialSize];
    std::memset(serial, 0x7F, sizeof serial);
    ASSERT_EQ(bus.ListDeviceSerial(kOther, serial, kByIndex), kD2xxOk);
    EXPECT_EQ(std::string(serial), std::string(kD2xxListSerialSize - 1, 'S'));

    uint32_t dwFlags = 0, dwType = 0, dwId = 0, dwLocId = 0;
    char szSerial[kD2xxDetailSerialSize];
    char szDescription[kD2xxDetailDescriptionSize];
    std::memset(szDescription, 0x7F, sizeof szDescription);
    D2xxHandle hListed = nullptr;
    ASSERT_EQ(bus.GetDeviceInfoDetail(kOther, &dwFlags, &dwType, &dwId, &dwLocId, szSerial,
                                      szDescription, &hListed),
              kD2xxOk);
    EXPECT_EQ(std::string(szSerial), std::string(kD2xxDetailSerialSize - 1, 'S'));
    EXPECT_EQ(std::string(szDescription), "Cable");
    for (size_t i = std::strlen("Cable"); i < sizeof szDescription; ++i)
        EXPECT_EQ(szDescription[i], 0) << i;

    // No buffer: nothing to fill, for another device as for the display's channels.
    EXPECT_EQ(bus.ListDeviceSerial(0, nullptr, kByIndex), kD2xxOk);
    EXPECT_EQ(bus.ListDeviceSerial(kOther, nullptr, kByIndex), kD2xxOk);
    EXPECT_EQ(bus.GetDeviceInfoDetail(kOther, &dwFlags, &dwType, &dwId, &dwLocId, nullptr, nullptr,
                                      &hListed),
              kD2xxOk);
}

// The list's count form answers only with its flag: a host that calls it with other flags
// gets an error and no count.
TEST(SimD2xxBusTest, CountFormNeedsItsFlag)
{
    CVirtualClock clock;
    CSimDisplayBridge display(clock);
    CSimD2xxBus bus(display);
    bus.AddOther(SimOtherFtdiDevice{});
    struct Case {
        uint32_t dwFlags;
        D2xxStatus status;
        uint32_t nDevices;
    };
    const Case cases[] = {
        {kD2xxListNumberOnly, kD2xxOk, 3},
        {0, kD2xxInvalidParameter, 99},
        {kD2xxListByIndex | kD2xxOpenBySerialNumber, kD2xxInvalidParameter, 99},
        {kD2xxListNumberOnly | kD2xxOpenBySerialNumber, kD2xxInvalidParameter, 99},
    };
    for (const Case& c : cases) {
        uint32_t nDevices = 99;
        EXPECT_EQ(bus.ListDevicesCount(&nDevices, c.dwFlags), c.status) << c.dwFlags;
        EXPECT_EQ(nDevices, c.nDevices) << c.dwFlags;
    }
}

// The FT2232H is a high-speed chip: its details carry flag 0x2 whether or not it is open, so
// only bit 0 tells that a channel is open. Another device (a full-speed FT232R) has neither.
TEST(SimD2xxBusTest, DetailsOfTheDisplaysChannelsCarryTheHighSpeedFlag)
{
    CVirtualClock clock;
    CSimDisplayBridge display(clock);
    CSimD2xxBus bus(display);
    bus.AddOther(SimOtherFtdiDevice{});
    D2xxHandle hA = nullptr;
    ASSERT_EQ(bus.Open(0, &hA), kD2xxOk);

    const uint32_t expected[] = {kD2xxFlagOpened | 0x2, 0x2, 0x0};
    for (uint32_t nIndex = 0; nIndex < 3; ++nIndex) {
        uint32_t dwFlags = 0, dwType = 0, dwId = 0, dwLocId = 0;
        char szSerial[kD2xxDetailSerialSize];
        char szDescription[kD2xxDetailDescriptionSize];
        D2xxHandle hListed = nullptr;
        ASSERT_EQ(bus.GetDeviceInfoDetail(nIndex, &dwFlags, &dwType, &dwId, &dwLocId, szSerial,
                                          szDescription, &hListed),
                  kD2xxOk);
        EXPECT_EQ(dwFlags, expected[nIndex]) << nIndex;
    }
}

} // namespace
