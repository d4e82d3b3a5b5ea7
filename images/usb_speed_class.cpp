/*
 * Works out the link's speed class from a configuration descriptor by walking its sub-descriptors
 * to the first bulk IN endpoint and mapping that endpoint's maximum packet size to full, high or
 * super. GetUsbSpeedClass reads the descriptor through the USB library first, and
 * GetMaxTransferSize turns the class into a control-transfer chunk size.
 */
#include "images/usb_speed_class.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kDescriptorTypeEndpoint = 5;
constexpr uint8_t kEndpointDirectionIn = 0x80;
constexpr uint8_t kEndpointTransferTypeMask = 0x03;
constexpr uint8_t kEndpointTransferTypeBulk = 2;

// Packet size 64 gives full, 512 gives high, 1024 gives super.
uint32_t ClassOfPacketSize(uint32_t nMaxPacketSize)
{
    if (nMaxPacketSize <= 64)
        return kUsbSpeedClassFull;
    if (nMaxPacketSize <= 512)
        return kUsbSpeedClassHigh;
    return kUsbSpeedClassSuper;
}

} // namespace

uint32_t ClassifyConfigurationDescriptor(const uint8_t* pDescriptor, uint32_t nLength)
{
    // A descriptor of 9 bytes or fewer is classified high without a walk.
    if (nLength <= 9)
        return kUsbSpeedClassHigh;

    // The walk trusts nothing in the descriptor: every byte it looks at is checked against the
    // stored length first, and a descriptor cut off before that byte ends the walk.
    uint32_t nOffset = 0;
    while (nOffset < nLength) {
        const uint32_t nLeft = nLength - nOffset;
        const uint8_t* p = pDescriptor + nOffset;
        if (nLeft < 2)
            break;
        const uint8_t bLength = p[0];
        // A zero length would leave the offset where it is and loop for ever.
        if (bLength == 0)
            break;
        if (p[1] == kDescriptorTypeEndpoint) {
            if (nLeft < 4)
                break;
            const bool bBulkIn = (p[2] & kEndpointDirectionIn) != 0 &&
                                 (p[3] & kEndpointTransferTypeMask) == kEndpointTransferTypeBulk;
            if (bBulkIn) {
                if (nLeft < 6)
                    break;
                // The packet size is little-endian in bytes 4 and 5: 00 02 gives 512, so high.
                return ClassOfPacketSize(static_cast<uint32_t>(p[4]) |
                                         (static_cast<uint32_t>(p[5]) << 8));
            }
        }
        nOffset += bLength;
    }
    // No bulk IN endpoint found, or the walk was cut short.
    return kUsbSpeedClassFull;
}

uint32_t GetUsbSpeedClass(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb)
{
    std::array<uint8_t, kConfigDescriptorBufferSize> buffer{};
    uint32_t nLength = 0;
    if (!usb.GetConfigurationDescriptor(hUsb, buffer.data(), kConfigDescriptorBufferSize, &nLength))
        return kUsbSpeedClassFull;
    // A library that claims more than the buffer holds is not believed.
    return ClassifyConfigurationDescriptor(buffer.data(),
                                           std::min(nLength, kConfigDescriptorBufferSize));
}

uint32_t GetMaxTransferSize(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb, uint8_t bLarge)
{
    if (GetUsbSpeedClass(usb, hUsb) == kUsbSpeedClassSuper)
        return 4096;
    // Only the super class lifts writes and reads alike to 4096.
    return bLarge != 0 ? 1024 : 64;
}
