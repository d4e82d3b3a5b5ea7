#pragma once

// What the user is told when the computer lacks a library through which the updater reaches the
// display: which one is missing and what installs it. Without it the display can never be found,
// and "There are no devices" would send the user to the cables instead of to the installer.

#include <string>

struct CMissingLibraries {
    bool bFtdiDriver = false;       // FTD2XX.dll, the bridge vendor's D2XX driver
    bool bCameraLibrary = false;    // StCamD.dll, the display's camera library
    bool bUsbAccessLibrary = false; // StUSBD.dll, the USB access library beside the program

    bool Any() const { return bFtdiDriver || bCameraLibrary || bUsbAccessLibrary; }
};

// One line per missing library, naming its file and what installs it; empty when none is
// missing.
std::wstring MissingLibrariesText(const CMissingLibraries& missing);
