#pragma once

#include "platform/usb_access_library.h"

#include <cstdint>

// Speed class of the link, taken from the packet size of the first bulk IN endpoint.
inline constexpr uint32_t kUsbSpeedClassFull = 0;  // also: not classified
inline constexpr uint32_t kUsbSpeedClassHigh = 1;  // also: a descriptor shorter than 10 bytes
inline constexpr uint32_t kUsbSpeedClassSuper = 2; // USB 3.0

// Classifies an already read configuration descriptor of nLength stored bytes. Never reads a
// byte at or beyond nLength, whatever the descriptor's own length bytes claim.
uint32_t ClassifyConfigurationDescriptor(const uint8_t* pDescriptor, uint32_t nLength);

// Reads the configuration descriptor of hUsb and classifies it; 0 when it cannot be read.
uint32_t GetUsbSpeedClass(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb);

// Chunk size of control transfers on hUsb: 4096 on SuperSpeed, otherwise 1024 for large
// transfers (writing) and 64 for small ones (reading).
uint32_t GetMaxTransferSize(IUsbAccessLibrary& usb, UsbDeviceHandle hUsb, uint8_t bLarge);
