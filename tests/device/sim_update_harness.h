/*
 * Gathers what a device-update test needs: a simulated display, a UI host whose message boxes are
 * answered by a script, a device context built over both, and a window that records progress and
 * result messages as the dialog would get them. RunUpdate starts an update on a camera from Create
 * and pumps the host until the window holds a result. The static and flash helpers then compare
 * the simulated FX3 and display flash with the embedded firmware images, decrypted for the
 * display. Writes filters a wire trace down to its write lines.
 */
#pragma once

#include "device/target_camera.h"
#include "images/firmware/embedded_resources.h"
#include "images/image_decrypt.h"
#include "platform/resource_source.h"
#include "sim/sim_display.h"
#include "sim/sim_ui_host.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A simulated display, a scripted host that answers the version question, and a window that
// records what the worker reports, as the dialog would see it.
class CRecordingWindow final : public INotifyWindow {
public:
    // One progress message as seen by the window: the caption at that moment and the percentage.
    struct Report {
        std::wstring caption;
        float fPercent;
    };
    std::vector<Report> reports;
    // Empty until a result message arrives; RunUpdate waits on exactly this becoming set.
    std::optional<intptr_t> result;
    // Counts result messages, so a test can check that only one was posted.
    int nResults = 0;

    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override
    {
        if (uMsg == WM_UPDATE_PROGRESS) {
            // wParam carries the camera that posted the message, and its current progress is read
            // at the moment the message is handled.
            const ProgressReport report =
                reinterpret_cast<CTargetCameraBase*>(wParam)->GetProgress();
            // A null caption is stored as an empty string so that reports can be compared as text.
            reports.push_back(
                Report{report.pszCaption ? report.pszCaption : L"", report.fProgress});
        } else if (uMsg == WM_UPDATE_RESULT) {
            result = lParam;
            ++nResults;
        }
        return 0;
    }

    // Counts the reports whose caption equals the given text exactly.
    size_t CountCaption(const wchar_t* pszCaption) const
    {
        size_t n = 0;
        for (const Report& r : reports)
            n += r.caption == pszCaption;
        return n;
    }
};

struct SimUpdateHarness {
    // Yes/no boxes get nAnswer and every other style gets kIdOk, so the version question can be
    // answered no while plain notices are dismissed.
    explicit SimUpdateHarness(const SimDisplayOptions& options = {}, int nAnswer = kIdYes)
        : sim(options), host([nAnswer](const std::wstring&, uint32_t uStyle) {
              return (uStyle & kMbButtonMask) == kMbYesNo ? nAnswer : kIdOk;
          }),
          context(sim.Platform(host, EmbeddedResources()), std::filesystem::path())
    {}
    // Over the given images, with the status log at statusLog.
    SimUpdateHarness(const SimDisplayOptions& options, IResourceSource& resources,
                     std::filesystem::path statusLog)
        : sim(options), host([](const std::wstring&, uint32_t uStyle) {
              return (uStyle & kMbButtonMask) == kMbYesNo ? kIdYes : kIdOk;
          }),
          context(sim.Platform(host, resources), std::move(statusLog))
    {}

    std::unique_ptr<CTargetCamera> Create() { return CTargetCamera::Create(context); }

    // Starts the update and serves the UI thread until its result arrives.
    bool RunUpdate(CTargetCamera& device, uint64_t nPackage = 0)
    {
        if (!device.StartUpdate(nPackage, &window))
            return false;
        // Pumps the host's UI loop until the window has a result, with 20000 as the limit, and
        // returns whether that wait succeeded.
        return host.RunUntil([&] { return window.result.has_value(); }, 20000);
    }

    std::vector<std::wstring> BoxTexts() const
    {
        std::vector<std::wstring> texts;
        for (const CSimUiHost::Box& box : host.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    // Copies an embedded firmware image by resource id; the size is taken from the found handle
    // and the loaded one is freed after copying.
    static std::vector<uint8_t> Image(uint16_t wId)
    {
        IResourceSource& resources = EmbeddedResources();
        const ResourceHandle hFound = resources.Find(kFirmwareResourceType, wId);
        const ResourceHandle hLoaded = resources.Load(hFound);
        const uint8_t* p = resources.Lock(hLoaded);
        std::vector<uint8_t> bytes(p, p + resources.Size(hFound));
        resources.Free(hLoaded);
        return bytes;
    }

    bool Fx3FlashHoldsImage()
    {
        const std::vector<uint8_t> image = Image(kFX3ImageResourceId);
        // Compares the FX3 flash from address 0 over exactly the image's length, so bytes beyond
        // it are not checked.
        return sim.Fx3().ReadFlash(0, static_cast<uint32_t>(image.size())) == image;
    }
    // Untouched means not a single transfer reached the FX3, reads included.
    bool Fx3FlashUntouched() { return sim.Fx3().TransferCount() == 0; }
    bool DisplayFlashUntouched()
    {
        // Both page programs and erases must be zero, so even an erase without any write counts as
        // touched.
        return sim.Bridge().Flash().PageProgramCount() == 0 &&
               sim.Bridge().Flash().EraseCount() == 0;
    }

    // The display flash holds the whole decrypted image: body, CRC bytes and filler.
    bool DisplayFlashHoldsDecryptedImage()
    {
        const std::vector<uint8_t> image = Image(kDispFwImageResourceId);
        // The plain buffer is as large as the encrypted image, and all of it is compared with the
        // flash.
        std::vector<uint8_t> plain(image.size());
        int32_t nLength = static_cast<int32_t>(image.size());
        // A failed decryption makes the check false instead of comparing stale bytes.
        if (!DecryptImage(image.data(), nLength, plain.data(), std::filesystem::path()))
            return false;
        return std::memcmp(sim.Bridge().Flash().Data(), plain.data(), plain.size()) == 0;
    }

    CSimDisplay sim;
    CSimUiHost host;
    CDeviceContext context;
    CRecordingWindow window;
};

// The write lines of a wire trace, in order.
inline std::vector<std::string> Writes(const std::vector<std::string>& lines)
{
    std::vector<std::string> writes;
    for (const std::string& line : lines)
        if (line.rfind("write ", 0) == 0)
            writes.push_back(line);
    return writes;
}
