#include "app/missing_libraries.h"

std::wstring MissingLibrariesText(const CMissingLibraries& missing)
{
    if (!missing.Any())
        return {};
    std::wstring text = L"VQ Display cannot be reached: this computer lacks\n";
    if (missing.bFtdiDriver)
        text += L"- the FTDI D2XX driver (FTD2XX.dll): install the D2XX driver for Windows from "
                L"FTDI;\n";
    if (missing.bCameraLibrary)
        text += L"- the camera library (StCamD.dll): install the VQ Display camera driver "
                L"package;\n";
    if (missing.bUsbAccessLibrary)
        text += L"- the USB access library (StUSBD.dll): copy it from the VQ Display camera driver "
                L"package into the folder of this program;\n";
    text += L"Install what is missing, then start the updater again.";
    return text;
}
