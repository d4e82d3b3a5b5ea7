/*
 * Tests the sysfs scan that finds FTDI USB interfaces, reads their attributes and packs a location
 * id from bus, port path and interface. Each fixture test builds a tree with CFakeUsbSysfs, points
 * a CFtdiSysfs at its root, and checks the listing order, the parsed fields, the serial device
 * number and bound driver of an interface, and how odd names and attributes are handled.
 */
#include "platform/linux/ftdi_sysfs.h"

#include "tests/platform/fake_usb_sysfs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class FtdiSysfsTest : public ::testing::Test {
protected:
    CFakeUsbSysfs m_tree;
    // Declared after m_tree so the fake tree's root exists when the scanner is built from it.
    CFtdiSysfs m_sysfs{m_tree.Root()};
};

TEST_F(FtdiSysfsTest, ListsEveryFtdiInterfaceInBusPortAndInterfaceOrder)
{
    // Made out of order on purpose: the listing must not depend on the directory's order.
    m_tree.AddDevice("2-1", "0403", "6001", "A9XYZ", "FT232R USB UART", "0600", 1);
    m_tree.AddInterface("2-1:1.0", "ftdi_sio", 4);
    m_tree.AddDevice("1-2", "0403", "6010", "FT7QX1", "VQ Display");
    m_tree.AddInterface("1-2:1.1", "ftdi_sio", 1);
    m_tree.AddInterface("1-2:1.0", "usbfs");
    m_tree.AddDevice("1-1.4", "0403", "6014", "", "", "0900", 1);
    m_tree.AddInterface("1-1.4:1.0", "");
    // Not FTDI: a camera and the root hub.
    m_tree.AddDevice("1-3", "04b4", "00f1", "X", "Camera", "0100", 1);
    m_tree.AddInterface("1-3:1.0", "");
    m_tree.AddDevice("usb1", "1d6b", "0002", "0000:00:14.0", "xHCI Host Controller", "0515", 1);
    m_tree.AddInterface("1-0:1.0", "hub");

    // The list is sorted by bus, then port path, then interface: 1-1.4 comes before 1-2, and
    // 1-2:1.0 before 1-2:1.1, whatever order they were added in; the camera and the root hub are
    // dropped.
    const std::vector<FtdiSysfsInterface> list = m_sysfs.ListInterfaces();
    ASSERT_EQ(list.size(), 4u);

    EXPECT_EQ(list[0].strInterfaceName, "1-1.4:1.0");
    EXPECT_EQ(list[0].nBus, 1u);
    EXPECT_EQ(list[0].ports, (std::vector<uint8_t>{1, 4}));
    EXPECT_EQ(list[0].wProductId, 0x6014);
    EXPECT_EQ(list[0].strSerial, "");
    EXPECT_EQ(list[0].strDriver, "");

    EXPECT_EQ(list[1].strInterfaceName, "1-2:1.0");
    EXPECT_EQ(list[1].strDeviceName, "1-2");
    EXPECT_EQ(list[1].nInterface, 0);
    EXPECT_EQ(list[1].nInterfaces, 2u);
    EXPECT_EQ(list[1].wVendorId, 0x0403);
    EXPECT_EQ(list[1].wProductId, 0x6010);
    EXPECT_EQ(list[1].wBcdDevice, 0x0700);
    EXPECT_EQ(list[1].strSerial, "FT7QX1");
    EXPECT_EQ(list[1].strProduct, "VQ Display");
    EXPECT_EQ(list[1].strDriver, "usbfs");
    // Worked location id: bus 1 in the top byte, port 2 in the next nibble, interface 0 plus one
    // in the lowest nibble, giving 0x01200001.
    EXPECT_EQ(list[1].dwLocationId, 0x01200001u);

    EXPECT_EQ(list[2].strInterfaceName, "1-2:1.1");
    EXPECT_EQ(list[2].nInterface, 1);
    EXPECT_EQ(list[2].strDriver, "ftdi_sio");
    EXPECT_EQ(list[2].dwLocationId, 0x01200002u);

    EXPECT_EQ(list[3].strInterfaceName, "2-1:1.0");
    EXPECT_EQ(list[3].nBus, 2u);
    EXPECT_EQ(list[3].nInterfaces, 1u);
    EXPECT_EQ(list[3].dwLocationId, 0x02100001u);
}

TEST_F(FtdiSysfsTest, TreeWithoutUsbDevicesListsNothing)
{
    EXPECT_TRUE(m_sysfs.ListInterfaces().empty());
    // A root that does not exist yields an empty list, not an error.
    EXPECT_TRUE(CFtdiSysfs(m_tree.Root() / "no-such-root").ListInterfaces().empty());
}

TEST_F(FtdiSysfsTest, UnreadableOrOddAttributesAreHandledSafely)
{
    // A vendor id that is not hexadecimal: the device is passed over.
    m_tree.AddDevice("1-5", "04g3", "6010", "S", "P");
    m_tree.AddInterface("1-5:1.0", "ftdi_sio", 0);
    // A device without interface count, serial or product, and an overlong product string.
    m_tree.AddDevice("1-6", "0403", "6010", "", std::string(400, 'p'));
    std::filesystem::remove(m_tree.Devices() / "1-6" / "bNumInterfaces");
    m_tree.AddInterface("1-6:1.0", "ftdi_sio", 2);
    m_tree.AddInterface("1-6:1.1", "ftdi_sio", 3);
    // Names that are no device of a port path.
    m_tree.AddInterface("1-0.2:1.0", "");
    m_tree.AddInterface("1-2.x:1.0", "");
    m_tree.AddInterface("1-1.1.1.1.1.1.1.1:1.0", "");

    const std::vector<FtdiSysfsInterface> list = m_sysfs.ListInterfaces();
    // Only 1-6's two interfaces remain: 1-5 has a non-hex vendor id and none of the three
    // port-path names parses as a device.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].strInterfaceName, "1-6:1.0");
    EXPECT_EQ(list[0].nInterfaces, 2u); // the interfaces that are there
    EXPECT_EQ(list[0].strSerial, "");
    EXPECT_EQ(list[0].strProduct, std::string(256, 'p'));
}

TEST_F(FtdiSysfsTest, FindsTheSerialDeviceOfAnInterface)
{
    m_tree.AddDisplayBridge("3-1.2", "FT7QX1", -1, 7);
    m_tree.AddInterface("3-1.3:1.0", "ftdi_sio", 12);
    std::filesystem::create_directories(m_tree.Devices() / "3-1.3:1.0" / "ttyUSB2");
    std::filesystem::create_directories(m_tree.Devices() / "3-1.3:1.0" / "ttyUSBx");
    std::filesystem::create_directories(m_tree.Devices() / "3-1.3:1.0" / "ttyUSB");
    m_tree.AddInterface("3-1.4:1.0", "ftdi_sio");
    std::filesystem::create_directories(m_tree.Devices() / "3-1.4:1.0" / "ttyUSB99999999999");

    const struct {
        const char* name;
        int32_t k;
    } kCases[] = {
        {"3-1.2:1.1", 7},  // the display's serial channel
        {"3-1.2:1.0", -1}, // the channel a program holds: no tty
        {"3-1.3:1.0", 2},  // the lowest of several, junk names ignored
        {"3-1.4:1.0", -1}, // a number beyond any port
        {"3-9:1.0", -1},   // gone
        {"../../..", -1},  // not an interface name
        {"3-1.2:1.1/..", -1}, {"", -1},
    };
    // TtyUsbNumber gives -1 for an interface without a usable ttyUSB child, a missing interface,
    // or a name that is not a plain interface name, such as one with '..' or an empty one.
    for (const auto& c : kCases)
        EXPECT_EQ(m_sysfs.TtyUsbNumber(c.name), c.k) << c.name;

    EXPECT_EQ(m_sysfs.BoundDriver("3-1.2:1.1"), "ftdi_sio");
    m_tree.Rebind("3-1.2:1.1", "usbfs");
    EXPECT_EQ(m_sysfs.BoundDriver("3-1.2:1.1"), "usbfs");
    EXPECT_EQ(m_sysfs.TtyUsbNumber("3-1.2:1.1"), -1);
    m_tree.Rebind("3-1.2:1.1", "");
    EXPECT_EQ(m_sysfs.BoundDriver("3-1.2:1.1"), "");
    // A name leading out of the devices directory gives an empty driver, the same as an unbound
    // interface.
    EXPECT_EQ(m_sysfs.BoundDriver("../x"), "");
}

TEST(FtdiLocationIdTest, PacksBusPortPathAndInterface)
{
    const struct {
        uint32_t nBus;
        std::vector<uint8_t> ports;
        uint8_t nInterface;
        uint32_t dwExpected;
    } kCases[] = {
        {1, {2}, 0, 0x01200001},
        {1, {2}, 1, 0x01200002},
        {3, {1, 4, 2}, 0, 0x03142001},
        {1, {2, 3, 4, 5, 6}, 1, 0x01234562},
        {255, {15, 15, 15, 15, 15}, 13, 0xFFFFFFFE},
        {1, {}, 0, 0x01000001},
    };
    // Per these cases: bus in bits 31-24, up to five ports one nibble each from bits 23-20 down,
    // interface plus one in bits 3-0; {3,{1,4,2},0} packs to 0x03142001 and {255, five 15s, 13}
    // fills every nibble to 0xFFFFFFFE.
    for (const auto& c : kCases)
        EXPECT_EQ(FtdiLocationId(c.nBus, c.ports, c.nInterface), c.dwExpected)
            << c.nBus << " " << c.ports.size();
}

TEST(FtdiLocationIdTest, PathsBeyondThePackingHashApartFromPackedIds)
{
    const std::vector<std::vector<uint8_t>> kPaths = {
        {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, {16}, {17}, {1, 16}, {16, 1}};
    std::set<uint32_t> ids;
    for (const auto& path : kPaths) {
        for (uint8_t nInterface = 0; nInterface < 4; ++nInterface) {
            // Paths with more than five ports or a port above 15 cannot be packed, so their id is
            // hashed: nonzero, the same on every call, distinct for these 24 inputs, with lowest
            // nibble 0 so it never equals a packed id, whose lowest nibble is interface plus one.
            const uint32_t dwId = FtdiLocationId(1, path, nInterface);
            EXPECT_NE(dwId, 0u);
            EXPECT_EQ(dwId & 0xFu, 0u) << "a hashed id must not look packed";
            EXPECT_EQ(dwId, FtdiLocationId(1, path, nInterface)) << "ids are stable";
            ids.insert(dwId);
        }
    }
    EXPECT_EQ(ids.size(), kPaths.size() * 4);
    // A bus above 255 does not fit the top byte and is hashed as well.
    EXPECT_EQ(FtdiLocationId(256, std::vector<uint8_t>{1}, 0) & 0xFu, 0u);
}

} // namespace
