/*
 * Checks the libusb camera library and the USB access wrapper built on it when no device matches.
 * Each test builds its own CLibusbCameraLibrary for an id pair no device carries, and wraps it in
 * a CLibusbUsbAccess where needed. The tests show that opening gives no handle and that calls on
 * handles never handed out fail with a fixed error. They also show that the executable path
 * resolves and the access library loads through it. Finally, they check that libusb codes map to
 * Windows-style error numbers and that control transfers are judged by direction and by the byte
 * count moved.
 */
#include "platform/linux/libusb_usb_access.h"

#include "device/usb_access.h"

#include <gtest/gtest.h>

#include <libusb.h>

#include <climits>

namespace {

// No device carries this id pair, so these tests run the same with or without USB hardware.
constexpr uint16_t kAbsentVendorId = 0xFFFF, kAbsentProductId = 0xFFFE;

TEST(LibusbCameraLibrary, WithoutTheDisplayNothingOpensAndNoHandleIsHandedOut)
{
    CLibusbCameraLibrary camera(kAbsentVendorId, kAbsentProductId);
    EXPECT_EQ(camera.Open(0), kCameraHandleInvalid);
    EXPECT_EQ(camera.GetUsbDeviceHandle(kCameraHandleInvalid), kUsbDeviceHandleNone);
    // The outputs start non-zero so the test can see that a failed GetVersion leaves them as they
    // were; the last one is checked.
    uint16_t w[4] = {1, 2, 3, 4};
    EXPECT_FALSE(camera.GetVersion(kCameraHandleInvalid, &w[0], &w[1], &w[2], &w[3]));
    EXPECT_EQ(w[3], 4);
    // Closing the invalid handle must simply return.
    camera.Close(kCameraHandleInvalid);
}

TEST(LibusbUsbAccess, HandlesItDidNotHandOutAreRefused)
{
    CLibusbCameraLibrary camera(kAbsentVendorId, kAbsentProductId);
    CLibusbUsbAccess usb(camera);
    uint8_t buffer[64] = {};
    uint32_t nLength = 0;
    // The third handle is the address of a local buffer, a non-null value the access object never
    // issued; it is refused just as the two sentinels are.
    for (UsbDeviceHandle hUsb : {kUsbDeviceHandleNone, kUsbDeviceHandleInvalid,
                                 reinterpret_cast<UsbDeviceHandle>(buffer)}) {
        EXPECT_FALSE(usb.GetConfigurationDescriptor(hUsb, buffer, sizeof buffer, &nLength));
        // Every kind of unknown handle leaves the same error number.
        EXPECT_EQ(usb.GetLastError(), 6u);
        EXPECT_FALSE(usb.VendorOrClassRequest(hUsb, 0x40, 0x82, 0x0081, 0, 4, buffer, &nLength));
        EXPECT_EQ(usb.GetLastError(), 6u);
    }
    // Classification of an unreadable descriptor: unclassified.
    EXPECT_EQ(GetUsbSpeedClass(usb, kUsbDeviceHandleNone), 0u);
}

TEST(LibusbUsbAccess, LoadsThroughTheExecutablesDirectory)
{
    CLibusbCameraLibrary camera(kAbsentVendorId, kAbsentProductId);
    CLibusbUsbAccess usb(camera);
    std::wstring path;
    ASSERT_TRUE(usb.GetExecutablePath(path));
    // Only the last path component is compared, so the test does not depend on where the build
    // directory lies.
    EXPECT_EQ(path.substr(path.rfind(L'/') + 1), L"test_platform");

    // Paths are as long as Linux takes them, not cut at the Windows limit.
    EXPECT_EQ(usb.PathLimitChars(), static_cast<size_t>(PATH_MAX));

    CUsbAccessLibrary library(usb);
    EXPECT_TRUE(LoadUsbAccessLibrary(library));
    EXPECT_TRUE(library.IsLoaded());
}

TEST(LibusbUsbAccess, LibusbErrorsBecomeWindowsErrorNumbers)
{
    const struct {
        int nLibusb;
        uint32_t dwWin;
    } cases[] = {
        {LIBUSB_ERROR_PIPE, 31},  {LIBUSB_ERROR_TIMEOUT, 121}, {LIBUSB_ERROR_NO_DEVICE, 1167},
        {LIBUSB_ERROR_ACCESS, 5}, {LIBUSB_ERROR_IO, 1117},     {LIBUSB_ERROR_INVALID_PARAM, 87},
        {LIBUSB_ERROR_NO_MEM, 8}, {LIBUSB_ERROR_OTHER, 31},
    };
    // LIBUSB_ERROR_OTHER shares 31 with LIBUSB_ERROR_PIPE, so two libusb codes map to one number.
    for (const auto& c : cases)
        EXPECT_EQ(WinErrorFromLibusb(c.nLibusb), c.dwWin) << c.nLibusb;
}

TEST(LibusbUsbAccess, AWriteThatMovedFewerBytesThanAskedFails)
{
    const struct {
        int nResult;
        uint8_t bRequestType;
        uint16_t wLength;
        uint32_t dwError;
    } cases[] = {
        {4096, 0x40, 4096, 0},
        {0, 0x40, 0, 0},
        {4095, 0x40, 4096, 29},
        {0, 0x40, 4096, 29},
        {64, 0xC0, 64, 0},
        {10, 0xC0, 64, 0}, // a read may be short
        {LIBUSB_ERROR_PIPE, 0x40, 64, 31},
    };
    // Bit 7 of bRequestType gives the direction. For 0x40, host to device, a short count fails
    // with 29: 4095 of 4096 fails, while 0 of 0 succeeds. For 0xC0, device to host, 10 of 64 still
    // succeeds. A negative result is mapped as above, so LIBUSB_ERROR_PIPE gives 31.
    for (const auto& c : cases)
        EXPECT_EQ(ControlTransferError(c.nResult, c.bRequestType, c.wLength), c.dwError)
            << c.nResult << " of " << c.wLength << " type " << int{c.bRequestType};
}

} // namespace
