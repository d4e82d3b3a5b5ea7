#pragma once

#include "platform/win32/win32_module.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// Why a library of the display's drivers is not there for the program, as far as the system and
// the file tell it: the user is to learn what to put right, not only that something is missing.
struct CWin32LibraryFailure {
    enum class EKind {
        kNone,               // loaded, or not tried yet
        kNotFound,           // no file of that name where it is looked for
        kOtherMachine,       // the file is built for another processor (wMachine tells which)
        kDependencyMissing,  // a library it imports was not found (strDependency, when known)
        kDependencyMachine,  // a library it imports is built for another processor
        kEntryPointsMissing, // it loaded but lacks an entry point the program calls
        kNotLoadable,        // the system refused it for another reason (dwError)
    };
    EKind kind = EKind::kNone;
    DWORD dwError = 0;          // the system's error of the failed load
    WORD wMachine = 0;          // the machine of the file (kOtherMachine) or dependency
    std::wstring strPath;       // the file that would not load
    std::wstring strDependency; // the dependency meant by kDependencyMissing, kDependencyMachine
};

// The machine field of this program's own image.
WORD Win32OwnMachine();

// The system folder (GetSystemDirectoryW): a 32-bit program on 64-bit Windows is shown its own
// folder of system libraries behind this name, as the loader is.
std::wstring Win32SystemFolder();

// The folders of a PATH value that the program may load from: each entry without its quotes,
// those that are absolute only (a drive and a backslash, or \\server\share). An empty or relative
// entry names the current folder or one below it, which is never searched.
std::vector<std::wstring> Win32AbsolutePathFolders(std::wstring_view path);

// Loads the first of the candidate files (full paths) that is there and loads, with dwFlags;
// the folders the library's own imports may come from besides the system folder and its own
// (those dwFlags names) are userFolders, the folders added with AddDllDirectory. When none
// loads, failure tells why the first that was there did not, or that none was there; a library
// that loaded leaves failure at kNone.
CWin32Module Win32LoadLibraryFrom(const std::vector<std::wstring>& candidates, DWORD dwFlags,
                                  const std::vector<std::wstring>& userFolders,
                                  CWin32LibraryFailure& failure);
