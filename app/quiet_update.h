#pragma once

// --quiet: the update without a window or a box, for the tools that deploy the updater on many
// machines without a user. It finds the display as the dialog does, updates it when the package
// is newer (with force also when it is not, or when its version cannot be read), and tells how
// it ended in the dialog's outcomes, for the terminal program's exit codes (app/exit_codes.h).

#include "app/update_dialog.h"
#include "platform/ui_host.h"
#include "platform/ui_message_queue.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct CDeviceContext;

// The host of a run without a user: every box is kept, never shown, and answered as a user who
// wants the update would, except that a display whose version could not be read is updated only
// with force. The worker's messages are handled in RunUntil, on the thread that made the host.
class CQuietUiHost final : public IUiHost {
public:
    struct Box {
        std::wstring text;
        uint32_t uStyle;
    };

    explicit CQuietUiHost(bool bForce) : m_bForce(bForce) {}

    int ShowMessageBox(const wchar_t* pszText, uint32_t uStyle) override;
    void PostQuit(int nExitCode) override;
    intptr_t SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;
    bool PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;

    // Handles the worker's messages until done() holds (true), or until nothing has come for
    // nIdle or poll() asked to stop (false). poll is called at least every nPollEvery.
    bool RunUntil(const std::function<bool()>& done, const std::function<bool()>& poll,
                  std::chrono::milliseconds nIdle, std::chrono::milliseconds nPollEvery);
    // The loop has ended: waiting senders are released, later messages dropped.
    void Shutdown() { m_queue.Shutdown(); }

    bool IsQuitPosted() const { return m_queue.IsQuitPosted(); }
    const std::vector<Box>& Boxes() const { return m_boxes; }

private:
    bool m_bForce;
    std::vector<Box> m_boxes;
    CUiMessageQueue m_queue;
};

struct CQuietUpdateOptions {
    bool bForce = false;
    // What the platform lacks to reach the display; when no display is found this is why.
    std::wstring strNoDevicesReason;
    // How long the update may go without a word from its worker before it is given up.
    std::chrono::milliseconds nIdleLimit{std::chrono::minutes(5)};
    // How often the display's presence is asked while the update runs.
    std::chrono::milliseconds nPresenceEvery{250};
};

struct CQuietUpdateResult {
    EDialogOutcome outcome = EDialogOutcome::kStarting;
    bool bMissingLibrary = false; // no display found, for want of a library
    bool bSeveralDisplays = false;
    // What a user would have been told, one box per line.
    std::wstring text;
};

// Runs the update on the caller's thread, which must be the host's. pDevice's UI host must be
// host.
CQuietUpdateResult RunQuietUpdate(CDeviceContext* pDevice, CQuietUiHost& host,
                                  const std::function<uint32_t()>& findMonitor,
                                  const CQuietUpdateOptions& options);
