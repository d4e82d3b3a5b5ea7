#pragma once

#include <cstdint>

// The USB ids of the display's own devices on Linux: the FTDI dual-channel bridge, fixed, and
// the FX3's camera interface, which a front-end may let the user set.
inline constexpr uint16_t kDisplayBridgeVendorId = 0x0403;
inline constexpr uint16_t kDisplayBridgeProductId = 0x6010;

// The USB ids under which the display's FX3 presents its camera interface are not published.
// Until the display's own are known the defaults are Cypress's vendor id and the product id of
// the FX3 development kit's example firmware.
inline constexpr uint16_t kDefaultFx3VendorId = 0x04B4;
inline constexpr uint16_t kDefaultFx3ProductId = 0x00F1;
