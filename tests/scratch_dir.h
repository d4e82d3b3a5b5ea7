#pragma once

#include <filesystem>
#include <random>
#include <string>

// A fresh, empty directory under the system's temporary directory, removed with what it holds
// when the object goes: the place for the files a test makes, never the current directory.
class CScratchDir {
public:
    explicit CScratchDir(const std::string& prefix = "vqd-test")
        : m_path(std::filesystem::temp_directory_path() /
                 (prefix + "-" + std::to_string(std::random_device{}())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~CScratchDir()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};
