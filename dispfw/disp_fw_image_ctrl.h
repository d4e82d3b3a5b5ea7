#pragma once

#include "core/progress.h"
#include "dispfw/mpsse_link.h"
#include "images/resource_data_io.h"
#include "platform/d2xx.h"
#include "platform/last_os_error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

class CDispFlashCtrl;

// Writes the display's FPGA configuration image into the display's configuration flash, 64 KiB
// block by block over the MPSSE link, decrypting and checking it first when it is stored
// encrypted. Write closes the channel's handle on its way out once the link has come up, unless
// the run on its thread was stopped; ChannelClosed tells which, so that the handle's owner
// neither closes it twice nor leaves it open.
class CDispFwImageCtrl final : public IResourceDataIO {
public:
    static constexpr const wchar_t* kCaption = L"Writing Firmware data";
    // Images above the flash's 256 addressable blocks would wrap onto block 0.
    static constexpr uint64_t kMaxImageSize = 256ull * 65536ull;

    // A failed decryption leaves its record in the status log at statusLogPath.
    CDispFwImageCtrl(CMpsseLink& link, D2xxHandle hFtdi, IProgressBarCtrl* pProgress,
                     uint32_t dwFlashArg, uint32_t bEncrypted, std::filesystem::path statusLogPath,
                     LastOsErrorFn pfnLastOsError = nullptr)
        : m_hFtdi(hFtdi), m_pProgress(pProgress), m_dwFlashArg(dwFlashArg),
          m_bEncrypted(bEncrypted), m_link(link), m_statusLogPath(std::move(statusLogPath)),
          m_pfnLastOsError(pfnLastOsError)
    {}

    // 0, 4319 (link not initialised), 8 (no memory, or the image did not decrypt and check)
    // or the last OS error (87 when there is none) for every other failure.
    uint32_t Write(const uint8_t* pData, const uint64_t* pnCount) override;
    uint32_t Read(uint8_t* pBuffer, const uint64_t* pnCount) override;

    // Whether the last Write closed the channel's handle.
    bool ChannelClosed() const { return m_bChannelClosed; }

    D2xxHandle m_hFtdi;
    IProgressBarCtrl* m_pProgress;
    uint32_t m_dwFlashArg;
    uint32_t m_bEncrypted;

    // How a write on a link that came up ended; the result code follows once the link is closed.
    enum class EOutcome {
        kSuccess,
        kInvalidImage, // nothing to program, or too much
        kNotPrepared,  // no memory for the decryption, or the image did not decrypt and check
        kFailed,       // the display or the link failed
    };

private:
    // Programs the prepared image (decrypted where it was encrypted) of nSize bytes.
    EOutcome Program(CDispFlashCtrl& flash, const uint8_t* pImage, uint32_t nSize);
    void Report(float fPercent);

    CMpsseLink& m_link;
    std::filesystem::path m_statusLogPath;
    LastOsErrorFn m_pfnLastOsError;
    bool m_bChannelClosed = false;
};

// Takes the display image through exactly what CDispFwImageCtrl::Write does to it before it
// programs anything (the size limits, the decryption and its CRC, with the status log's record
// of a failure) and talks to nothing: the update runs it before the first flash is touched, so
// that an image the display writer would refuse leaves both flashes as they were. Write
// returns 0, or what the display writer would return for that image.
class CDispFwImageCheck final : public IResourceDataIO {
public:
    CDispFwImageCheck(uint32_t bEncrypted, std::filesystem::path statusLogPath)
        : m_bEncrypted(bEncrypted), m_statusLogPath(std::move(statusLogPath))
    {}
    uint32_t Write(const uint8_t* pData, const uint64_t* pnCount) override;
    uint32_t Read(uint8_t* pBuffer, const uint64_t* pnCount) override;

private:
    uint32_t m_bEncrypted;
    std::filesystem::path m_statusLogPath;
};

// How one 64 KiB block of the image compares with the display's flash.
struct DispFlashBlockCheck {
    uint8_t hostSum;   // CRC-8 of the image's block
    uint8_t deviceSum; // the engine's CRC-8 of the flash over the same range
    bool bMatches;
};

// Compares the display's configuration flash with the image, block by block, through the
// engine's checksum, and writes nothing into the flash: no erase, no page, no status write.
// The image goes through the writer's size limits and decryption first. Like the writer it
// closes the channel's handle on its way out once the link has come up.
class CDispFwImageCompare final : public IResourceDataIO {
public:
    CDispFwImageCompare(CMpsseLink& link, D2xxHandle hFtdi, uint32_t bEncrypted,
                        std::filesystem::path statusLogPath, LastOsErrorFn pfnLastOsError = nullptr)
        : m_hFtdi(hFtdi), m_bEncrypted(bEncrypted), m_link(link),
          m_statusLogPath(std::move(statusLogPath)), m_pfnLastOsError(pfnLastOsError)
    {}

    // 0 when every block was compared (whatever the comparison found); otherwise the codes of
    // CDispFwImageCtrl::Write, and Blocks() holds the blocks compared before the failure.
    uint32_t Write(const uint8_t* pData, const uint64_t* pnCount) override;
    uint32_t Read(uint8_t* pBuffer, const uint64_t* pnCount) override;

    const std::vector<DispFlashBlockCheck>& Blocks() const { return m_blocks; }
    bool ChannelClosed() const { return m_bChannelClosed; }

private:
    // Compares the flash with the prepared image of nSize bytes, block by block.
    CDispFwImageCtrl::EOutcome Compare(CDispFlashCtrl& flash, const uint8_t* pImage,
                                       uint32_t nSize);

    D2xxHandle m_hFtdi;
    uint32_t m_bEncrypted;
    CMpsseLink& m_link;
    std::filesystem::path m_statusLogPath;
    LastOsErrorFn m_pfnLastOsError;
    std::vector<DispFlashBlockCheck> m_blocks;
    bool m_bChannelClosed = false;
};
