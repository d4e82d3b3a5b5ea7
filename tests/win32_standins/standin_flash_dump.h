#pragma once

// The stand-ins' flashes, read from outside the simulated display: through the dump call of
// vqd-standin-display.dll, the one display of the process that FTD2XX.dll, StCamD.dll and
// StUSBD.dll share.

#include "tests/scratch_dir.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The stand-ins' flashes as they are now, through the shared display's dump call.
struct FlashDump {
    std::vector<uint8_t> fx3;
    std::vector<uint8_t> display;
};

inline FlashDump DumpFlashes()
{
    const HMODULE hDisplay = GetModuleHandleW(L"vqd-standin-display.dll");
    EXPECT_NE(hDisplay, nullptr) << "no stand-in has been used yet";
    if (hDisplay == nullptr)
        return {};
    using DumpFn = int (*)(const wchar_t*);
    const auto dump = reinterpret_cast<DumpFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(hDisplay, "VqdStandinDumpFlash")));
    EXPECT_NE(dump, nullptr);
    if (dump == nullptr)
        return {};
    CScratchDir dir("vqd-standin-dump");
    EXPECT_EQ(dump(dir.Path().c_str()), 0);
    return FlashDump{ReadWholeFile(dir / "fx3-flash.bin"),
                     ReadWholeFile(dir / "display-flash.bin")};
}
