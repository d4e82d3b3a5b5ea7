/*
 * Builds the message for the user: one line per refused device node, giving its path and its
 * vendor and product ids in hex, followed by the steps that restore access.
 */
#include "programs/tty/display_access_text.h"

#include "core/utf8.h"

#include <cstdio>

std::wstring InaccessibleDisplayText(const std::vector<InaccessibleDeviceNode>& nodes)
{
    if (nodes.empty())
        return {};
    std::wstring strText =
        L"The VQ Display is attached, but this user may not open its USB devices:\n";
    for (const InaccessibleDeviceNode& node : nodes) {
        char szId[16] = {};
        // Each id prints as four lowercase hex digits with zero padding, so vendor 0x403 and
        // product 0x6010 give "0403:6010": nine characters, which fit the buffer.
        std::snprintf(szId, sizeof(szId), "%04x:%04x", unsigned{node.id.wVendorId},
                      unsigned{node.id.wProductId});
        strText += L"  " + FromUtf8(node.deviceNode.string()) + L" (" + FromUtf8(szId) + L")\n";
    }
    strText += L"Install the udev rule 70-vqd-display.rules (the package installs it), then\n"
               L"unplug the display's USB cable and plug it in again, or log out and log in\n"
               L"again. The rule opens the display to the user at the computer's own seat.";
    return strText;
}
