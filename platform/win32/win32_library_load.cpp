#include "platform/win32/win32_library_load.h"

#include "core/pe_image.h"
#include "core/utf8.h"

#include <cstring>
#include <cwctype>
#include <memory>

namespace {

// The import table of a library sits near its start; what a file holds beyond this is not read.
constexpr DWORD kMostBytesRead = 64u << 20;

struct CHandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using CFileHandle = std::unique_ptr<void, CHandleCloser>;

bool IsFile(const std::wstring& path)
{
    const DWORD dwAttributes = GetFileAttributesW(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES &&
           (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The machine and the imports of a library file, read as bytes; false when it cannot be read or
// is no PE image.
bool ReadFacts(const std::wstring& path, CPeImageFacts& facts)
{
    facts = {};
    CFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        (void)file.release();
        return false;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0)
        return false;
    const DWORD nWanted =
        size.QuadPart > kMostBytesRead ? kMostBytesRead : static_cast<DWORD>(size.QuadPart);
    std::vector<uint8_t> bytes(nWanted);
    DWORD nHave = 0;
    while (nHave < nWanted) {
        DWORD nRead = 0;
        if (!ReadFile(file.get(), bytes.data() + nHave, nWanted - nHave, &nRead, nullptr) ||
            nRead == 0)
            break;
        nHave += nRead;
    }
    bytes.resize(nHave);
    return ReadPeImageFacts(bytes, facts);
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t nCut = path.find_last_of(L"\\/");
    return nCut == std::wstring::npos ? std::wstring() : path.substr(0, nCut);
}

// Names the system resolves without a file (API sets) are never missing.
bool IsApiSet(const std::string& name)
{
    auto startsWith = [&name](const char* pszPrefix) {
        return _strnicmp(name.c_str(), pszPrefix, strlen(pszPrefix)) == 0;
    };
    return startsWith("api-ms-") || startsWith("ext-ms-");
}

// The first library the file imports that the load could not have found in folders, or found
// built for another processor; false when each is there (the missing one is further down).
bool FindDependencyProblem(const CPeImageFacts& facts, const std::vector<std::wstring>& folders,
                           CWin32LibraryFailure& failure)
{
    for (const std::string& import : facts.imports) {
        if (IsApiSet(import))
            continue;
        const std::wstring name = FromUtf8(import);
        // A library of that name that the process has already loaded is the one it gets.
        if (GetModuleHandleW(name.c_str()) != nullptr)
            continue;
        std::wstring found;
        for (const std::wstring& folder : folders) {
            if (!folder.empty() && IsFile(folder + L"\\" + name)) {
                found = folder + L"\\" + name;
                break;
            }
        }
        if (found.empty()) {
            failure.kind = CWin32LibraryFailure::EKind::kDependencyMissing;
            failure.strDependency = name;
            return true;
        }
        CPeImageFacts dependency;
        if (ReadFacts(found, dependency) && dependency.wMachine != Win32OwnMachine()) {
            failure.kind = CWin32LibraryFailure::EKind::kDependencyMachine;
            failure.strDependency = name;
            failure.wMachine = dependency.wMachine;
            return true;
        }
    }
    return false;
}

void Diagnose(const std::wstring& path, DWORD dwError, DWORD dwFlags,
              const std::vector<std::wstring>& userFolders, CWin32LibraryFailure& failure)
{
    failure = {};
    failure.kind = CWin32LibraryFailure::EKind::kNotLoadable;
    failure.dwError = dwError;
    failure.strPath = path;
    CPeImageFacts facts;
    const bool bRead = ReadFacts(path, facts);
    if (bRead && facts.wMachine != Win32OwnMachine()) {
        failure.kind = CWin32LibraryFailure::EKind::kOtherMachine;
        failure.wMachine = facts.wMachine;
        return;
    }
    if (!bRead || (dwError != ERROR_MOD_NOT_FOUND && dwError != ERROR_BAD_EXE_FORMAT))
        return;
    // Where the load looked for the library's own imports, in its order.
    std::vector<std::wstring> folders;
    if (dwFlags & LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR)
        folders.push_back(FolderOf(path));
    if (dwFlags & LOAD_LIBRARY_SEARCH_USER_DIRS)
        folders.insert(folders.end(), userFolders.begin(), userFolders.end());
    if (dwFlags & LOAD_LIBRARY_SEARCH_SYSTEM32)
        folders.push_back(Win32SystemFolder());
    if (!FindDependencyProblem(facts, folders, failure) && dwError == ERROR_MOD_NOT_FOUND)
        failure.kind = CWin32LibraryFailure::EKind::kDependencyMissing;
}

} // namespace

WORD Win32OwnMachine()
{
    return sizeof(void*) == 8 ? kPeMachineX64 : kPeMachineX86;
}

std::wstring Win32SystemFolder()
{
    wchar_t sz[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(sz, MAX_PATH + 1);
    return n == 0 || n > MAX_PATH ? std::wstring() : std::wstring(sz, n);
}

std::vector<std::wstring> Win32AbsolutePathFolders(std::wstring_view path)
{
    std::vector<std::wstring> folders;
    size_t nStart = 0;
    while (nStart <= path.size()) {
        size_t nEnd = path.find(L';', nStart);
        if (nEnd == std::wstring_view::npos)
            nEnd = path.size();
        std::wstring entry;
        for (const wchar_t c : path.substr(nStart, nEnd - nStart)) {
            if (c != L'"')
                entry += c;
        }
        nStart = nEnd + 1;
        while (entry.size() > 3 && (entry.back() == L'\\' || entry.back() == L'/'))
            entry.pop_back();
        const bool bDrive = entry.size() >= 3 && std::iswalpha(entry[0]) && entry[1] == L':' &&
                            (entry[2] == L'\\' || entry[2] == L'/');
        const bool bShare = entry.size() > 2 && (entry[0] == L'\\' || entry[0] == L'/') &&
                            (entry[1] == L'\\' || entry[1] == L'/') && entry[2] != L'\\' &&
                            entry[2] != L'/';
        if (bDrive || bShare) {
            if (bDrive && entry.size() == 3)
                entry.pop_back(); // "C:\" joins with "\name" as "C:"
            folders.push_back(std::move(entry));
        }
    }
    return folders;
}

CWin32Module Win32LoadLibraryFrom(const std::vector<std::wstring>& candidates, DWORD dwFlags,
                                  const std::vector<std::wstring>& userFolders,
                                  CWin32LibraryFailure& failure)
{
    failure = {};
    bool bTried = false;
    for (const std::wstring& path : candidates) {
        if (path.empty() || !IsFile(path))
            continue;
        CWin32Module module = CWin32Module::LoadQuietly(path.c_str(), dwFlags);
        if (module) {
            failure = {};
            return module;
        }
        // A later candidate may load; the first that did not says what the user meets.
        if (!bTried)
            Diagnose(path, GetLastError(), dwFlags, userFolders, failure);
        bTried = true;
    }
    if (!bTried) {
        failure.kind = CWin32LibraryFailure::EKind::kNotFound;
        failure.dwError = ERROR_MOD_NOT_FOUND;
    }
    return {};
}
