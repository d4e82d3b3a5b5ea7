#include "platform/linux/display_access.h"
#include "tests/platform/fake_usb_sysfs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

namespace {

// The display's bridge at bus 1 device 4 with channel B's serial port ttyUSB1, the FX3 at bus 2
// device 3, and a mouse at bus 1 device 2; a check that refuses the nodes the case names.
class DisplayAccessTest : public ::testing::Test {
protected:
    DisplayAccessTest()
    {
        m_sysfs.AddDisplayBridge("1-2", "FT0001", -1, 1);
        AddNumbers("1-2", 1, 4);
        m_sysfs.AddDevice("2-1", "04b4", "00f1", "", "FX3", "0000", 1);
        m_sysfs.AddInterface("2-1:1.0", "");
        AddNumbers("2-1", 2, 3);
        m_sysfs.AddDevice("1-3", "046d", "c077", "", "Mouse", "0110", 1);
        m_sysfs.AddInterface("1-3:1.0", "usbhid");
        AddNumbers("1-3", 1, 2);
    }

    void AddNumbers(const std::string& name, int nBus, int nDev)
    {
        CFakeUsbSysfs::Write(m_sysfs.Devices() / name / "busnum", std::to_string(nBus) + "\n");
        CFakeUsbSysfs::Write(m_sysfs.Devices() / name / "devnum", std::to_string(nDev) + "\n");
    }

    std::vector<std::string> Refused(const std::map<std::string, int>& errors,
                                     std::vector<UsbDeviceId> ids = DisplayUsbDeviceIds(0x04b4,
                                                                                        0x00f1))
    {
        std::vector<std::string> nodes;
        for (const InaccessibleDeviceNode& node : FindInaccessibleDeviceNodes(
                 m_sysfs.Root(), ids,
                 [&errors](const std::filesystem::path& path) {
                     const auto it = errors.find(path.string());
                     return it == errors.end() ? 0 : it->second;
                 },
                 "/dev"))
            nodes.push_back(node.deviceNode.string());
        return nodes;
    }

    CFakeUsbSysfs m_sysfs;
};

TEST_F(DisplayAccessTest, NamesTheDisplaysNodesThatRefuseForWantOfPermissionOnly)
{
    const struct {
        const char* pszName;
        std::map<std::string, int> errors;
        std::vector<std::string> refused;
    } cases[] = {
        {"everything open", {}, {}},
        {"no rule installed",
         {{"/dev/bus/usb/001/004", EACCES},
          {"/dev/ttyUSB1", EACCES},
          {"/dev/bus/usb/002/003", EACCES}},
         {"/dev/bus/usb/001/004", "/dev/ttyUSB1", "/dev/bus/usb/002/003"}},
        {"the FX3 alone, refused by EPERM",
         {{"/dev/bus/usb/002/003", EPERM}},
         {"/dev/bus/usb/002/003"}},
        // A node that is gone (unplugged meanwhile) or busy is no matter of permission.
        {"missing and busy nodes", {{"/dev/bus/usb/001/004", ENOENT}, {"/dev/ttyUSB1", EBUSY}}, {}},
        {"another device refuses", {{"/dev/bus/usb/001/002", EACCES}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Refused(c.errors), c.refused);
    }
}

TEST_F(DisplayAccessTest, LooksForTheFx3UnderTheIdsItWasGiven)
{
    const std::map<std::string, int> errors = {{"/dev/bus/usb/002/003", EACCES}};
    EXPECT_TRUE(Refused(errors, DisplayUsbDeviceIds(0x1234, 0x5678)).empty());
    EXPECT_EQ(Refused(errors, DisplayUsbDeviceIds(0x04b4, 0x00f1)),
              std::vector<std::string>{"/dev/bus/usb/002/003"});
}

// Attributes from the device are not trusted: a device without its numbers, or with numbers no
// USB bus gives, has no node to name; a tree without USB devices names nothing.
TEST_F(DisplayAccessTest, UnreadableNumbersAndAnEmptyTreeNameNoNode)
{
    const std::map<std::string, int> errors = {{"/dev/bus/usb/001/004", EACCES},
                                               {"/dev/bus/usb/002/003", EACCES}};
    CFakeUsbSysfs::Write(m_sysfs.Devices() / "1-2" / "devnum", "4000\n");
    std::filesystem::remove(m_sysfs.Devices() / "2-1" / "busnum");
    EXPECT_TRUE(Refused(errors).empty());

    CFakeUsbSysfs empty;
    std::filesystem::remove_all(empty.Devices());
    const std::vector<UsbDeviceId> ids = DisplayUsbDeviceIds();
    EXPECT_TRUE(
        FindInaccessibleDeviceNodes(empty.Root(), ids, [](auto&) { return EACCES; }).empty());
}

TEST(DisplayAccessCheck, AMissingNodeIsNoPermissionError)
{
    EXPECT_EQ(CheckDeviceNodeAccess("/nonexistent/vqd/bus/usb/001/001"), ENOENT);
}

} // namespace
