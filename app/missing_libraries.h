#pragma once

// What the user is told when a library through which the updater reaches the display is not
// there for it: which one, what is wrong with it, and what puts that right. Without it the
// display can never be found, and "There are no devices" would send the user to the cables
// instead of to the installer, or to the other updater.

#include <string>

// The state of one library, as the program found it.
struct CLibraryState {
    enum class EState {
        kLoaded,
        kMissing,           // not where it is looked for
        kOtherBitness,      // a 32-bit library for the 64-bit updater, or the other way round
        kDependencyMissing, // a library it needs was not found (strDependency, when known)
        kDependencyBitness, // a library it needs is of the other bitness (strDependency)
        kUnusable,          // there, but the system would not load it, or it lacks an entry point
    };
    EState state = EState::kLoaded;
    bool bLibraryIs64Bit = false; // kOtherBitness, kDependencyBitness: the library's own bitness
    std::wstring strDependency;
    unsigned long dwError = 0; // kUnusable: the system's error number, 0 when it gave none

    bool Failed() const { return state != EState::kLoaded; }
};

struct CMissingLibraries {
    CLibraryState ftdiDriver;       // FTD2XX.dll, the bridge vendor's D2XX driver
    CLibraryState cameraLibrary;    // StCamD.dll, the display's camera library
    CLibraryState usbAccessLibrary; // StUSBD.dll, the USB access library beside the program

    bool Any() const
    {
        return ftdiDriver.Failed() || cameraLibrary.Failed() || usbAccessLibrary.Failed();
    }
};

// The programs of the two bitnesses, by their file names: a library of the other bitness is
// loaded by the other program.
inline constexpr wchar_t kUpdater64BitProgram[] = L"vqd-display-fw-updater.exe";
inline constexpr wchar_t kUpdater32BitProgram[] = L"vqd-display-fw-updater-x86.exe";

// One line per library that is not there for the program, naming its file, what is wrong and
// what puts it right; empty when every library loaded.
std::wstring MissingLibrariesText(const CMissingLibraries& missing);
