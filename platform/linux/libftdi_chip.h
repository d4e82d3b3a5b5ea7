#pragma once

#include "platform/ftdi_chip.h"
#include "platform/linux/ftdi_sysfs.h"

#include <filesystem>

// The FTDI chips of this machine: the channels as sysfs lists them, claimed through libftdi1.
// Claiming a channel unbinds the kernel's serial driver from that interface only and binds it
// again when the channel is given back; a channel that a program holds through libusb (bound
// to "usbfs") is held elsewhere and is not claimed.
class CLibftdiChip final : public IFtdiChip {
public:
    explicit CLibftdiChip(std::filesystem::path sysfsRoot = kSysfsRoot);

    std::vector<FtdiChipChannelInfo> ListChannels() override;
    bool IsHeldElsewhere(const FtdiChipChannelInfo& channel) override;
    int32_t SerialDeviceNumber(const FtdiChipChannelInfo& channel) override;
    EFtdiChipOpen OpenChannel(const FtdiChipChannelInfo& channel,
                              std::unique_ptr<IFtdiChipChannel>& pChannel) override;

    const CFtdiSysfs& Sysfs() const { return m_sysfs; }

private:
    CFtdiSysfs m_sysfs;
};
