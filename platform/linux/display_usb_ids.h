#pragma once

#include <cstdint>

// The USB ids of the display's own devices on Linux: the FTDI dual-channel bridge, fixed, and
// the FX3's camera interface, which a front-end may let the user set.
inline constexpr uint16_t kDisplayBridgeVendorId = 0x0403;
inline constexpr uint16_t kDisplayBridgeProductId = 0x6010;

// The USB ids under which the display's FX3 presents its camera interface are not published.
// Until the display's own are known the defaults are Cypress's vendor id and the product id of
// the FX3 development kit's example firmware. The build sets them (VQD_FX3_USB_ID), from the
// same value as the udev rule that lets the user open the device.
#if !defined(VQD_FX3_VENDOR_ID) || !defined(VQD_FX3_PRODUCT_ID)
#error "the build defines the FX3's USB ids (VQD_FX3_USB_ID)"
#endif
inline constexpr uint16_t kDefaultFx3VendorId = VQD_FX3_VENDOR_ID;
inline constexpr uint16_t kDefaultFx3ProductId = VQD_FX3_PRODUCT_ID;
