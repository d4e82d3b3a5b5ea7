/*
 * Builds the text that tells the user which of the three libraries in CMissingLibraries failed to
 * load, why, and what to do about it. Line turns one CLibraryState into one "- ...;" line, or
 * nothing when the library loaded. MissingLibrariesText adds a heading, the lines for the three
 * libraries in a fixed order, and a closing request to start the updater again. The camera
 * library's repair advice changes when its missing dependency is the USB access library.
 */
#include "app/missing_libraries.h"

#include <cwctype>

namespace {

constexpr wchar_t kUsbAccessLibraryFile[] = L"StUSBD.dll";
constexpr wchar_t kUsbAccessLibraryInstall[] =
    L"copy it from the VQ Display camera driver package into the folder of this program";

// Compares character by character after towlower, so "stusbd.DLL" matches kUsbAccessLibraryFile;
// names of different length never match. pszB must not be null, since it builds a std::wstring.
bool SameFileName(const std::wstring& a, const wchar_t* pszB)
{
    const std::wstring b(pszB);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

// The wording for one library: pszWhat begins its line, pszInstall is used only for kMissing, and
// pszReinstall for the two dependency states and kUnusable.
struct CLibraryWords {
    const wchar_t* pszWhat;      // "the camera library (StCamD.dll)"
    const wchar_t* pszInstall;   // what puts a missing one there
    const wchar_t* pszReinstall; // what puts a broken one right
};

// Returns an empty string for kLoaded, so callers can append the result whatever the state. Every
// other state gives "- <what>...;\n".
std::wstring Line(const CLibraryState& library, const CLibraryWords& words)
{
    using enum CLibraryState::EState;
    std::wstring line = L"- ";
    line += words.pszWhat;
    // The updater that can load a library of the library's own bitness.
    const auto otherUpdater = [](bool b64Bit) {
        return std::wstring(b64Bit ? L"the 64-bit updater, " : L"the 32-bit updater, ") +
               (b64Bit ? kUpdater64BitProgram : kUpdater32BitProgram);
    };
    const auto bitness = [](bool b64Bit) { return b64Bit ? L"64-bit" : L"32-bit"; };
    // The program's own bitness comes from its pointer size: 8 bytes means 64-bit.
    const wchar_t* const pszOwn = sizeof(void*) == 8 ? L"64-bit" : L"32-bit";
    switch (library.state) {
    case kLoaded:
        return {};
    case kMissing:
        line += L" is missing: ";
        line += words.pszInstall;
        break;
    case kOtherBitness:
        line += L" is a ";
        line += bitness(library.bLibraryIs64Bit);
        line += L" library, which this ";
        line += pszOwn;
        line += L" updater cannot load: use ";
        line += otherUpdater(library.bLibraryIs64Bit);
        line += L", instead";
        break;
    case kDependencyMissing:
        line += L" cannot be loaded: ";
        // The dependency's name may be unknown, and then a general wording replaces it.
        if (library.strDependency.empty()) {
            line += L"a library it needs was not found; ";
        } else {
            line += library.strDependency;
            line += L", which it needs, was not found; ";
        }
        line += words.pszReinstall;
        break;
    case kDependencyBitness:
        line += L" cannot be loaded: ";
        line += library.strDependency;
        line += L", which it needs, is a ";
        line += bitness(library.bLibraryIs64Bit);
        line += L" library, which this ";
        line += pszOwn;
        line += L" updater cannot load; ";
        line += words.pszReinstall;
        break;
    case kUnusable:
        line += L" is there but cannot be used";
        // A dwError of 0 means the system gave no number, so the parenthesis is left out.
        if (library.dwError != 0)
            line += L" (Windows error " + std::to_wstring(library.dwError) + L")";
        line += L": ";
        line += words.pszReinstall;
        break;
    }
    line += L";\n";
    return line;
}

} // namespace

std::wstring MissingLibrariesText(const CMissingLibraries& missing)
{
    // With nothing failed there is no heading either, so callers get an empty string.
    if (!missing.Any())
        return {};
    std::wstring text = L"VQ Display cannot be reached:\n";
    // The order of the lines is fixed: driver, camera library, USB access library. A library that
    // loaded adds nothing.
    text += Line(missing.ftdiDriver, {L"the FTDI D2XX driver (FTD2XX.dll)",
                                      L"install the D2XX driver for Windows from FTDI",
                                      L"install the D2XX driver for Windows from FTDI again"});
    // The camera library imports the USB access library, which the package does not put where
    // the system finds it: the user copies it beside the program, whatever else is right.
    const bool bNeedsUsbAccess =
        missing.cameraLibrary.state == CLibraryState::EState::kDependencyMissing &&
        SameFileName(missing.cameraLibrary.strDependency, kUsbAccessLibraryFile);
    // For example, with kDependencyMissing and a strDependency of "STUSBD.DLL", the camera line
    // says to copy the file instead of reinstalling the package.
    text +=
        Line(missing.cameraLibrary,
             {L"the camera library (StCamD.dll)", L"install the VQ Display camera driver package",
              bNeedsUsbAccess
                  ? L"copy StUSBD.dll from the VQ Display camera driver package into the folder "
                    L"of this program"
                  : L"install the VQ Display camera driver package again"});
    text += Line(missing.usbAccessLibrary,
                 {L"the USB access library (StUSBD.dll)", kUsbAccessLibraryInstall,
                  L"copy it again from the VQ Display camera driver package into the folder of "
                  L"this program"});
    text += L"Put that right, then start the updater again.";
    return text;
}
