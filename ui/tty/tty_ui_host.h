#pragma once

// The terminal's user-interface host: the UI thread's loop over the shared message queue
// (platform/ui_message_queue.h). The worker's sends wait until the UI thread has handled them,
// posts are queued, and a message box runs a nested loop that keeps serving the queue while it
// waits for its answer. Once the loop has ended, sends and posts return at once, so a worker
// never waits for a loop that is gone.

#include "platform/terminal_keys.h"
#include "platform/ui_host.h"
#include "platform/ui_message_queue.h"
#include "ui/tty/tty_box_keys.h"
#include "ui/tty/tty_console.h"
#include "ui/tty/tty_input_sink.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CTtyUiHost final : public IUiHost, public ITerminalKeySink {
public:
    // Constructed on the thread that will run the loop: that is the UI thread.
    CTtyUiHost(CTtyConsole& console, ETtyAnswers answers);
    ~CTtyUiHost();
    CTtyUiHost(const CTtyUiHost&) = delete;
    CTtyUiHost& operator=(const CTtyUiHost&) = delete;

    void SetCaption(const std::wstring& strCaption) { m_strCaption = strCaption; }
    void SetInputSink(ITtyInputSink* pSink) { m_pSink = pSink; }

    // IUiHost
    int ShowMessageBox(const wchar_t* pszText, uint32_t uStyle) override;
    void PostQuit(int nExitCode) override;
    intptr_t SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;
    bool PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;

    // UI thread: a modal box titled strTitle; ShowMessageBox titles it with the caption and
    // the kind of its icon.
    int ShowBox(const std::wstring& strTitle, const wchar_t* pszText, uint32_t uStyle);

    // UI thread: serves the queue until a quit or EndLoop, then ends for good. Returns the
    // EndLoop result, or 0 after a quit.
    int RunLoop();
    // UI thread: ends the loop as the dialog's EndDialog does.
    void EndLoop(int nResult);

    // Any thread: input for the UI thread.
    void PostKey(int nKey) override;
    void PostKeys(const std::vector<int>& keys) override;
    void PostDeviceChange();
    // From now on the key nKey, wherever it comes, is a device change instead (the simulated
    // display's "a device changed now"); 0 turns that off.
    void SetDeviceChangeKey(int nKey);
    // Like SetDeviceChangeKey for each of keys, but the UI thread hands the key to onKey,
    // where it would hand a device change to the dialog (in the dialog and inside any box):
    // the simulation's keys for device events of different kinds. Set before input is read.
    void SetDeviceKeys(std::vector<int> keys, std::function<void(int)> onKey);

    // UI thread: a timer of the dialog's window. Its time runs on the steady clock, and when it
    // is up the sink's OnTimer runs, in the loop or inside a box; it runs again every period
    // until KillTimer. A key, however, makes every timer that is set run out before the key
    // is handled: the user acts on what the dialog shows once it is settled, so what follows a
    // key does not hang on how soon the key came.
    void SetTimer(uint32_t nIDEvent, std::chrono::milliseconds period);
    void KillTimer(uint32_t nIDEvent);
    bool IsTimerSet(uint32_t nIDEvent) const { return m_timers.count(nIDEvent) != 0; }
    // UI thread: every timer that is set runs out once, now.
    void RunTimersNow();

    bool HasEnded() const;
    // Events waiting for the UI thread.
    size_t QueuedCount() const;
    bool IsQuitPosted() const;

private:
    using CEvent = CUiMessageQueue::CEvent;

    // Takes the next event; false once the loop has ended (and, for the outer loop, once a
    // quit or EndLoop stops it).
    bool NextEvent(CEvent& ev, bool bOuterLoop);
    // Input's thread: a key, or a change that the simulation's key stands for.
    CEvent::EKind KindOfKey(int nKey) const;
    // UI thread: a device change, or one of the keys of SetDeviceKeys.
    void HandleDeviceChange(int nKey);
    // UI thread: runs the timers whose time is up; false when none was.
    bool RunDueTimers();
    // How long until the next timer's time is up; none without a timer.
    std::optional<std::chrono::milliseconds> TimeToNextTimer() const;

    struct CTimer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    CTtyConsole& m_console;
    const ETtyAnswers m_answers;
    std::wstring m_strCaption;
    ITtyInputSink* m_pSink = nullptr;
    bool m_bInputEnded = false; // UI thread only
    std::atomic<int> m_nDeviceChangeKey{0};
    std::vector<int> m_deviceKeys;          // read by the input's thread, set before it starts
    std::function<void(int)> m_onDeviceKey; // UI thread
    std::map<uint32_t, CTimer> m_timers;    // UI thread only
    CUiMessageQueue m_queue;
};
