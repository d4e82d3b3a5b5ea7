#pragma once

#include <windows.h>

// A DLL that this process loaded at run time, freed when the object goes unless it was told to
// stay. Its entry points are found by export name or by ordinal and handed out typed.
class CWin32Module {
public:
    CWin32Module() = default;
    explicit CWin32Module(HMODULE hModule) : m_hModule(hModule) {}
    ~CWin32Module()
    {
        if (m_hModule != nullptr)
            FreeLibrary(m_hModule);
    }
    CWin32Module(CWin32Module&& other) noexcept : m_hModule(other.m_hModule)
    {
        other.m_hModule = nullptr;
    }
    CWin32Module& operator=(CWin32Module&& other) noexcept
    {
        if (this != &other) {
            CWin32Module gone(m_hModule);
            m_hModule = other.m_hModule;
            other.m_hModule = nullptr;
        }
        return *this;
    }
    CWin32Module(const CWin32Module&) = delete;
    CWin32Module& operator=(const CWin32Module&) = delete;

    // LoadLibraryExW with dwFlags, without the system's error box for a missing or broken
    // file. Empty when it could not be loaded; GetLastError then tells why.
    static CWin32Module LoadQuietly(const wchar_t* pszPath, DWORD dwFlags);

    explicit operator bool() const { return m_hModule != nullptr; }

    // Lets the module stay loaded for the rest of the process, for entry points that may still
    // be called while it ends; this object no longer holds it.
    void KeepForProcess() { m_hModule = nullptr; }

    // The entry point of that export name, or of that ordinal, as a Fn; false, with fn null,
    // when the module has none (or is empty).
    template <typename Fn> bool Resolve(const char* pszName, Fn& fn) const
    {
        return AsFunction(Find(pszName), fn);
    }
    template <typename Fn> bool Resolve(WORD wOrdinal, Fn& fn) const
    {
        return AsFunction(Find(MAKEINTRESOURCEA(wOrdinal)), fn);
    }

private:
    FARPROC Find(const char* pszNameOrOrdinal) const
    {
        return m_hModule != nullptr ? GetProcAddress(m_hModule, pszNameOrOrdinal) : nullptr;
    }

    template <typename Fn> static bool AsFunction(FARPROC p, Fn& fn)
    {
        // Through a generic function pointer type, which converts to any other without a
        // warning.
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
        return p != nullptr;
    }

    HMODULE m_hModule = nullptr;
};
