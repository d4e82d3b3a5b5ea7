/*
 * Tests the Linux D2XX backend against a fake sysfs tree with no FTDI chip reachable. Counts,
 * details, serial strings, location ids and flags come from the tree; opening by index fails for a
 * device absent from this machine's USB, while opening by location only records the channel and
 * claims it at the first call to the chip, which then fails. The shared enumeration is also run
 * over the backend to check held and unheld display channels, and every call is checked against
 * bad handles and malformed arguments.
 */
#include "platform/linux/libftdi_d2xx.h"

#include "dispfw/ftdi_enumeration.h"
#include "tests/platform/fake_usb_sysfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// None of these tests has an FTDI chip to talk to: the device list comes from a sysfs tree
// made for the test, and every call that would reach the chip must fail cleanly.

namespace {

// Output of one GetDeviceInfoDetail call; the defaults are sentinels (0xDEAD flags and type,
// handle 1, kD2xxOtherError) so a field the call leaves unwritten shows up in the checks.
struct Detail {
    D2xxStatus status = kD2xxOtherError;
    uint32_t dwFlags = 0xDEAD, dwType = 0xDEAD, dwId = 0, dwLocId = 0;
    std::string serial, description;
    D2xxHandle hFtdi = reinterpret_cast<D2xxHandle>(1);
};

class LibftdiD2xxTest : public ::testing::Test {
protected:
    Detail DetailOf(uint32_t nIndex)
    {
        Detail d;
        char szSerial[kD2xxDetailSerialSize];
        char szDescription[kD2xxDetailDescriptionSize];
        // Filling with 'x' first means a missing terminator is caught by the memchr checks below
        // instead of hiding behind a zeroed buffer.
        std::memset(szSerial, 'x', sizeof(szSerial));
        std::memset(szDescription, 'x', sizeof(szDescription));
        d.status = m_d2xx.GetDeviceInfoDetail(nIndex, &d.dwFlags, &d.dwType, &d.dwId, &d.dwLocId,
                                              szSerial, szDescription, &d.hFtdi);
        if (d.status == kD2xxOk) {
            // The fields must come back NUL-terminated within their size.
            EXPECT_NE(std::memchr(szSerial, '\0', sizeof(szSerial)), nullptr);
            EXPECT_NE(std::memchr(szDescription, '\0', sizeof(szDescription)), nullptr);
            d.serial = szSerial;
            d.description = szDescription;
        }
        return d;
    }

    uint32_t Count()
    {
        // 0xFFFF shows whether CreateDeviceInfoList wrote the count at all; the status is checked
        // here so callers get only the number.
        uint32_t n = 0xFFFF;
        EXPECT_EQ(m_d2xx.CreateDeviceInfoList(&n), kD2xxOk);
        return n;
    }

    CFakeUsbSysfs m_tree;
    // Declared after m_tree so the backend is built on the fake tree's root, which it scans in
    // place of the machine's sysfs.
    CLibftdiD2xx m_d2xx{m_tree.Root()};
};

TEST_F(LibftdiD2xxTest, NoFtdiDeviceGivesAnEmptyListAndNoOpen)
{
    m_tree.AddDevice("1-3", "04b4", "00f1", "X", "Camera", "0100", 1);
    m_tree.AddInterface("1-3:1.0", "");

    uint32_t nDevices = 0xFFFF;
    // With only a non-FTDI device, both counting calls give 0 and every lookup by index or
    // location reports kD2xxDeviceNotFound, clearing the handle out-parameter.
    EXPECT_EQ(m_d2xx.ListDevicesCount(&nDevices, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(nDevices, 0u);
    EXPECT_EQ(Count(), 0u);

    char szSerial[kD2xxListSerialSize] = {};
    EXPECT_EQ(m_d2xx.ListDeviceSerial(0, szSerial, kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxDeviceNotFound);
    D2xxHandle hFtdi = reinterpret_cast<D2xxHandle>(1);
    EXPECT_EQ(m_d2xx.Open(0, &hFtdi), kD2xxDeviceNotFound);
    EXPECT_EQ(hFtdi, nullptr);
    EXPECT_EQ(DetailOf(0).status, kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.OpenByLocation(0x01200001, kD2xxOpenByLocation, &hFtdi), kD2xxDeviceNotFound);
    EXPECT_EQ(hFtdi, nullptr);

    std::vector<FtdiDeviceRecord> records(3);
    // The enumeration returns the number of records and leaves the vector that size, so the three
    // placeholder records are gone.
    EXPECT_EQ(EnumerateFtdiDevices(m_d2xx, records), 0);
    EXPECT_TRUE(records.empty());
}

TEST(LibftdiD2xxMachineTest, ThisMachineListsWhatItsSysfsShows)
{
    // Built without a root, the backend scans this machine's sysfs; the test runs only when that
    // scan finds no FTDI interface, so the empty list must hold.
    CLibftdiD2xx d2xx;
    if (!CFtdiSysfs().ListInterfaces().empty())
        GTEST_SKIP() << "an FTDI device is attached to this machine";
    uint32_t nDevices = 0xFFFF;
    EXPECT_EQ(d2xx.ListDevicesCount(&nDevices, kD2xxListNumberOnly), kD2xxOk);
    EXPECT_EQ(nDevices, 0u);
    D2xxHandle hFtdi = reinterpret_cast<D2xxHandle>(1);
    EXPECT_EQ(d2xx.Open(0, &hFtdi), kD2xxDeviceNotFound);
    EXPECT_EQ(hFtdi, nullptr);
    EXPECT_EQ(d2xx.OpenHandleCount(), 0u);
}

TEST_F(LibftdiD2xxTest, ListsEachChannelWithTheDetailsD2xxGives)
{
    m_tree.AddDisplayBridge("1-2", "FT7QX1", 0, 1);
    m_tree.AddDevice("1-4", "0403", "6001", "A9XYZ", "FT232R USB UART", "0600", 1);
    m_tree.AddInterface("1-4:1.0", "ftdi_sio", 2);
    ASSERT_EQ(Count(), 3u);

    const struct {
        const char* serial;
        const char* description;
        uint32_t dwId;
        uint32_t dwType;
        uint32_t dwLocId;
        uint32_t dwFlags; // the FT2232H is high-speed, the FT232R is not
    } kExpected[] = {
        {"FT7QX1A", "VQ Display A", 0x04036010, 6, 0x01200001, kD2xxFlagHighSpeed},
        {"FT7QX1B", "VQ Display B", 0x04036010, 6, 0x01200002, kD2xxFlagHighSpeed},
        {"A9XYZ", "FT232R USB UART", 0x04036001, 5, 0x01400001, 0},
    };
    // The display's two channels get serials and descriptions ending in A and B while the
    // single-channel FT232R keeps its own; dwId joins vendor and product (0x0403 and 0x6010 give
    // 0x04036010); an unopened channel reports no handle; ListDeviceSerial by index gives the same
    // serial.
    for (uint32_t i = 0; i < 3; ++i) {
        const Detail d = DetailOf(i);
        ASSERT_EQ(d.status, kD2xxOk) << i;
        EXPECT_EQ(d.serial, kExpected[i].serial);
        EXPECT_EQ(d.description, kExpected[i].description);
        EXPECT_EQ(d.dwId, kExpected[i].dwId);
        EXPECT_EQ(d.dwType, kExpected[i].dwType);
        EXPECT_EQ(d.dwLocId, kExpected[i].dwLocId);
        EXPECT_EQ(d.dwFlags, kExpected[i].dwFlags);
        EXPECT_EQ(d.hFtdi, nullptr);

        char szSerial[kD2xxListSerialSize] = {};
        EXPECT_EQ(m_d2xx.ListDeviceSerial(i, szSerial, kD2xxListByIndex | kD2xxOpenBySerialNumber),
                  kD2xxOk);
        EXPECT_STREQ(szSerial, kExpected[i].serial);
    }
    // Index 3 is one past the three channels listed.
    EXPECT_EQ(DetailOf(3).status, kD2xxDeviceNotFound);
}

TEST_F(LibftdiD2xxTest, LongStringsAreCutToTheirFieldsWithTheirNul)
{
    m_tree.AddDevice("1-2", "0403", "6010", std::string(40, 's'), std::string(100, 'p'));
    m_tree.AddInterface("1-2:1.0", "ftdi_sio", 0);
    m_tree.AddInterface("1-2:1.1", "ftdi_sio", 1);
    ASSERT_EQ(Count(), 2u);
    // Channel 1 of a 40-character serial and 100-character product: the detail fields keep 15 and
    // 63 characters plus their NUL, while ListDeviceSerial gives the whole serial with its letter
    // B, and by description the product cut to 63.
    const Detail d = DetailOf(1);
    EXPECT_EQ(d.serial, std::string(15, 's'));
    EXPECT_EQ(d.description, std::string(63, 'p'));
    char szSerial[kD2xxListSerialSize];
    ASSERT_EQ(m_d2xx.ListDeviceSerial(1, szSerial, kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxOk);
    EXPECT_EQ(std::string(szSerial), std::string(40, 's') + "B");
    ASSERT_EQ(m_d2xx.ListDeviceSerial(1, szSerial, kD2xxListByIndex | kD2xxOpenByDescription),
              kD2xxOk);
    EXPECT_EQ(std::string(szSerial), std::string(63, 'p'));
}

TEST_F(LibftdiD2xxTest, SerialChannelReportsItsTtyAsComPortWithoutLeavingItsDriver)
{
    m_tree.AddDisplayBridge("1-2", "FT7QX1", 0, 5);
    ASSERT_EQ(Count(), 2u);

    D2xxHandle hFtdi = nullptr;
    // 0x01200002 packs bus 1, port 2, interface 1: the display's second channel.
    ASSERT_EQ(m_d2xx.OpenByLocation(0x01200002, kD2xxOpenByLocation, &hFtdi), kD2xxOk);
    ASSERT_NE(hFtdi, nullptr);
    int32_t nPort = 0;
    EXPECT_EQ(m_d2xx.GetComPortNumber(hFtdi, &nPort), kD2xxOk);
    EXPECT_EQ(nPort, 6); // /dev/ttyUSB5

    // Held by this process: listed open with its handle, and not opened a second time.
    const Detail d = DetailOf(1);
    // While held here the detail carries kD2xxFlagOpened and hands back this very handle, and a
    // second open of the same location is refused.
    EXPECT_EQ(d.dwFlags, kD2xxFlagOpened | kD2xxFlagHighSpeed);
    EXPECT_EQ(d.hFtdi, hFtdi);
    D2xxHandle hSecond = nullptr;
    EXPECT_EQ(m_d2xx.OpenByLocation(0x01200002, kD2xxOpenByLocation, &hSecond),
              kD2xxDeviceNotOpened);
    EXPECT_EQ(hSecond, nullptr);

    // The serial port vanished from under the handle: no port, no crash.
    m_tree.Rebind("1-2:1.1", "");
    // The call still succeeds with -1 after the rebind, so the port is found anew at each call,
    // not kept from the open.
    EXPECT_EQ(m_d2xx.GetComPortNumber(hFtdi, &nPort), kD2xxOk);
    EXPECT_EQ(nPort, -1);

    EXPECT_EQ(m_d2xx.Close(hFtdi), kD2xxOk);
    // A closed handle is no longer known and is refused; the opened flag and handle count return
    // to their state before the open.
    EXPECT_EQ(m_d2xx.Close(hFtdi), kD2xxInvalidHandle);
    EXPECT_EQ(DetailOf(1).dwFlags, kD2xxFlagHighSpeed);
    EXPECT_EQ(m_d2xx.OpenHandleCount(), 0u);
}

TEST_F(LibftdiD2xxTest, EnumerationFindsTheDisplaysSerialPortBesideItsHeldChannel)
{
    // The first channel has no tty and the second has tty 3, reported below as COM port 4, one
    // above the tty number, as ttyUSB5 gave 6 earlier.
    m_tree.AddDisplayBridge("1-2", "FT7QX1", -1, 3);
    // The display's first channel is held through libusb, as after the device object opened it.
    m_tree.Rebind("1-2:1.0", "usbfs");
    // Another FTDI device nobody holds, and a display's first channel that no one holds.
    m_tree.AddDevice("1-4", "0403", "6001", "A9XYZ", "FT232R USB UART", "0600", 1);
    m_tree.AddInterface("1-4:1.0", "ftdi_sio", 0);

    std::vector<FtdiDeviceRecord> records;
    // The held first channel is counted but, flagged open, gets no details: vendor 0, no COM port,
    // location 0; the FT232R at 1-4 gives no record.
    ASSERT_EQ(EnumerateFtdiDevices(m_d2xx, records), 2);
    EXPECT_EQ(records[0].wVendorId, 0);
    EXPECT_EQ(records[0].nComPort, -1);
    EXPECT_EQ(records[0].dwLocationId, 0u);
    EXPECT_EQ(records[1].wVendorId, 0x0403);
    EXPECT_EQ(records[1].wProductId, 0x6010);
    EXPECT_EQ(records[1].strSerialNumber, "FT7QX1B");
    EXPECT_EQ(records[1].strDescription, "VQ Display B");
    EXPECT_EQ(records[1].nComPort, 4);
    EXPECT_EQ(records[1].dwLocationId, 0x01200002u);
    // The enumeration closed what it opened, and the serial channel kept its driver.
    EXPECT_EQ(m_d2xx.OpenHandleCount(), 0u);
    // Opening the serial channel to read its COM port left it bound to ftdi_sio.
    EXPECT_EQ(CFtdiSysfs(m_tree.Root()).BoundDriver("1-2:1.1"), "ftdi_sio");

    // Unheld, the first channel is listed by its " A" description and so passed over.
    m_tree.Rebind("1-2:1.0", "ftdi_sio");
    ASSERT_EQ(EnumerateFtdiDevices(m_d2xx, records), 1);
    EXPECT_EQ(records[0].nComPort, 4);
}

TEST_F(LibftdiD2xxTest, ChannelsThatCannotBeReachedFailCleanly)
{
    // A bus number that no machine running the tests has, so nothing real is ever claimed.
    m_tree.AddDisplayBridge("97-9", "FT7QX1", 0, 1);
    m_tree.Rebind("97-9:1.1", "usbfs");
    ASSERT_EQ(Count(), 2u);

    // No such device on this machine's USB: opening by index fails with nothing left open.
    D2xxHandle hFtdi = reinterpret_cast<D2xxHandle>(1);
    EXPECT_EQ(m_d2xx.Open(0, &hFtdi), kD2xxDeviceNotFound);
    EXPECT_EQ(hFtdi, nullptr);
    // Claimed by another program: not taken from it.
    EXPECT_EQ(DetailOf(1).dwFlags, kD2xxFlagOpened | kD2xxFlagHighSpeed);
    EXPECT_EQ(m_d2xx.Open(1, &hFtdi), kD2xxDeviceNotOpened);
    // 0x61900002 packs bus 97 (0x61), port 9, interface 1, the channel bound to usbfs; it is
    // refused as held by another program both by index and by location.
    EXPECT_EQ(m_d2xx.OpenByLocation(0x61900002, kD2xxOpenByLocation, &hFtdi), kD2xxDeviceNotOpened);
    EXPECT_EQ(hFtdi, nullptr);
    EXPECT_EQ(m_d2xx.OpenHandleCount(), 0u);

    // Opened by location, the channel is claimed at its first call to the chip; a channel
    // that is not on the bus fails that call, and every later one, and still closes.
    ASSERT_EQ(m_d2xx.OpenByLocation(0x61900001, kD2xxOpenByLocation, &hFtdi), kD2xxOk);
    uint8_t buffer[4] = {};
    uint32_t n = 99;
    EXPECT_EQ(m_d2xx.ResetDevice(hFtdi), kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.GetQueueStatus(hFtdi, &n), kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.Read(hFtdi, buffer, sizeof(buffer), &n), kD2xxDeviceNotFound);
    // Read and Write set the count to 0 even when they fail.
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(m_d2xx.Write(hFtdi, buffer, sizeof(buffer), &n), kD2xxDeviceNotFound);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m_d2xx.SetUSBParameters(hFtdi, 65536, 65535), kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.SetChars(hFtdi, 0, 0, 0, 0), kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.SetLatencyTimer(hFtdi, 2), kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.SetBitMode(hFtdi, 0, kD2xxBitModeMpsse), kD2xxDeviceNotFound);
    EXPECT_EQ(m_d2xx.SetTimeouts(hFtdi, 0, 5000), kD2xxOk); // kept here, nothing sent
    // Close succeeds for a channel whose claim never happened.
    EXPECT_EQ(m_d2xx.Close(hFtdi), kD2xxOk);

    // Unplugged before it is opened.
    m_tree.Remove("97-9:1.0");
    // With the interface removed from the tree, the location no longer resolves and the open
    // reports kD2xxDeviceNotFound.
    EXPECT_EQ(m_d2xx.OpenByLocation(0x61900001, kD2xxOpenByLocation, &hFtdi), kD2xxDeviceNotFound);
}

TEST_F(LibftdiD2xxTest, CallsOnNullOrUnknownHandlesAreRefusedWithoutTouchingThem)
{
    m_tree.AddDisplayBridge("1-2", "FT7QX1", 0, 1);
    int nNotAChannel = 0;
    // A null handle, the address of an unrelated int and an all-ones value: none came from this
    // backend, and each call must return kD2xxInvalidHandle for each of them, SetTimeouts and
    // Close included.
    const D2xxHandle kBadHandles[] = {nullptr, &nNotAChannel,
                                      reinterpret_cast<D2xxHandle>(~uintptr_t{0})};
    for (D2xxHandle hBad : kBadHandles) {
        uint8_t buffer[4] = {};
        uint32_t n = 0;
        int32_t nPort = 0;
        EXPECT_EQ(m_d2xx.GetComPortNumber(hBad, &nPort), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.ResetDevice(hBad), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.GetQueueStatus(hBad, &n), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.Read(hBad, buffer, sizeof(buffer), &n), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.Write(hBad, buffer, sizeof(buffer), &n), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.SetUSBParameters(hBad, 65536, 65535), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.SetChars(hBad, 0, 0, 0, 0), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.SetTimeouts(hBad, 0, 5000), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.SetLatencyTimer(hBad, 2), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.SetBitMode(hBad, 0, kD2xxBitModeReset), kD2xxInvalidHandle);
        EXPECT_EQ(m_d2xx.Close(hBad), kD2xxInvalidHandle);
    }
}

TEST_F(LibftdiD2xxTest, MalformedArgumentsAreRefused)
{
    m_tree.AddDisplayBridge("1-2", "FT7QX1", 0, 1);
    char szSerial[kD2xxListSerialSize] = {};
    uint32_t n = 0;
    // Null out-pointers, ListDevicesCount with flags 0 and ListDeviceSerial without
    // kD2xxListByIndex are all refused as invalid parameters.
    EXPECT_EQ(m_d2xx.ListDevicesCount(nullptr, kD2xxListNumberOnly), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.ListDevicesCount(&n, 0), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.ListDeviceSerial(0, nullptr, kD2xxListByIndex | kD2xxOpenBySerialNumber),
              kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.ListDeviceSerial(0, szSerial, kD2xxOpenBySerialNumber), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.CreateDeviceInfoList(nullptr), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.Open(0, nullptr), kD2xxInvalidParameter);
    D2xxHandle hFtdi = nullptr;
    // OpenByLocation accepts only kD2xxOpenByLocation as its flag.
    EXPECT_EQ(m_d2xx.OpenByLocation(0x01200002, kD2xxOpenBySerialNumber, &hFtdi),
              kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.OpenByLocation(0x01200002, kD2xxOpenByLocation, nullptr),
              kD2xxInvalidParameter);

    ASSERT_EQ(m_d2xx.OpenByLocation(0x01200002, kD2xxOpenByLocation, &hFtdi), kD2xxOk);
    uint8_t buffer[4] = {};
    EXPECT_EQ(m_d2xx.GetComPortNumber(hFtdi, nullptr), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.GetQueueStatus(hFtdi, nullptr), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.Read(hFtdi, buffer, sizeof(buffer), nullptr), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.Read(hFtdi, nullptr, 4, &n), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.Write(hFtdi, nullptr, 4, &n), kD2xxInvalidParameter);
    // Transfer sizes of 32 and 65600 are rejected, while 65536 passes this check elsewhere in the
    // file and goes on to reach the chip.
    EXPECT_EQ(m_d2xx.SetUSBParameters(hFtdi, 32, 65535), kD2xxInvalidParameter);
    EXPECT_EQ(m_d2xx.SetUSBParameters(hFtdi, 65600, 65535), kD2xxInvalidParameter);
    // A latency of 0 is refused; 2 passes the check elsewhere in this file.
    EXPECT_EQ(m_d2xx.SetLatencyTimer(hFtdi, 0), kD2xxInvalidParameter);
    // Nothing asked for, nothing sent: no claim of the channel is needed.
    EXPECT_EQ(m_d2xx.Read(hFtdi, buffer, 0, &n), kD2xxOk);
    EXPECT_EQ(m_d2xx.Write(hFtdi, buffer, 0, &n), kD2xxOk);
    EXPECT_EQ(m_d2xx.Close(hFtdi), kD2xxOk);
}

} // namespace
