#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A sysfs tree of USB devices in a temporary directory, laid out as the kernel lays out
// /sys/bus/usb/devices: one directory per device ("1-2") with its attributes, one per
// interface ("1-2:1.0") with a driver link and, for a serial channel, its ttyUSB<k> directory.
class CFakeUsbSysfs {
public:
    CFakeUsbSysfs()
    {
        char szTemplate[] = "/tmp/vqd-usb-sysfs-XXXXXX";
        if (::mkdtemp(szTemplate) != nullptr)
            m_root = szTemplate;
        std::filesystem::create_directories(Devices());
    }
    ~CFakeUsbSysfs()
    {
        std::error_code ec;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ec);
    }
    CFakeUsbSysfs(const CFakeUsbSysfs&) = delete;
    CFakeUsbSysfs& operator=(const CFakeUsbSysfs&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path Devices() const { return m_root / "bus" / "usb" / "devices"; }

    // A device with its attributes as the kernel writes them ("0403\n").
    void AddDevice(const std::string& name, const std::string& vendor, const std::string& product,
                   const std::string& serial, const std::string& productText,
                   const std::string& bcdDevice = "0700", int nInterfaces = 2)
    {
        const auto dir = Devices() / name;
        std::filesystem::create_directories(dir);
        Write(dir / "idVendor", vendor + "\n");
        Write(dir / "idProduct", product + "\n");
        Write(dir / "bcdDevice", bcdDevice + "\n");
        Write(dir / "bNumInterfaces",
              (nInterfaces < 10 ? " " : "") + std::to_string(nInterfaces) + "\n");
        if (!serial.empty())
            Write(dir / "serial", serial + "\n");
        if (!productText.empty())
            Write(dir / "product", productText + "\n");
    }

    // An interface bound to driver ("" for none) with /dev/ttyUSB<nTty> below it (-1: none).
    void AddInterface(const std::string& name, const std::string& driver, int nTty = -1)
    {
        const auto dir = Devices() / name;
        std::filesystem::create_directories(dir);
        if (!driver.empty())
            std::filesystem::create_directory_symlink("../../../../bus/usb/drivers/" + driver,
                                                      dir / "driver");
        if (nTty >= 0)
            std::filesystem::create_directories(dir / ("ttyUSB" + std::to_string(nTty)) / "tty");
    }

    // The interface's driver changes, as when a program claims the channel through libusb.
    void Rebind(const std::string& name, const std::string& driver)
    {
        const auto dir = Devices() / name;
        std::error_code ec;
        std::filesystem::remove(dir / "driver", ec);
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("ttyUSB", 0) == 0)
                std::filesystem::remove_all(entry.path(), ec);
        }
        if (!driver.empty())
            std::filesystem::create_directory_symlink("../../../../bus/usb/drivers/" + driver,
                                                      dir / "driver");
    }

    // The display's bridge: an FT2232H with both channels served by ftdi_sio.
    void AddDisplayBridge(const std::string& name, const std::string& serial, int nTtyA, int nTtyB)
    {
        AddDevice(name, "0403", "6010", serial, "VQ Display");
        AddInterface(name + ":1.0", "ftdi_sio", nTtyA);
        AddInterface(name + ":1.1", "ftdi_sio", nTtyB);
    }

    void Remove(const std::string& name)
    {
        std::error_code ec;
        std::filesystem::remove_all(Devices() / name, ec);
    }

    static void Write(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    }

private:
    std::filesystem::path m_root;
};
