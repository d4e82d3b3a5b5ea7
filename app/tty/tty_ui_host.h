#pragma once

// The terminal's user-interface host: a message queue served by the UI thread. The worker's
// sends wait until the UI thread has handled them, posts are queued, and a message box runs a
// nested loop that keeps serving the queue while it waits for its answer. Once the loop has
// ended, sends and posts return at once, so a worker never waits for a loop that is gone.

#include "app/tty/tty_console.h"
#include "platform/terminal_keys.h"
#include "platform/ui_host.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// How message boxes get their answers.
enum class ETtyAnswers {
    kKeys, // from the keyboard (or the lines of a non-terminal input)
    kYes,  // OK or Yes at once
    kNo,   // Cancel or No at once (OK where that is the only button)
};

// What the loop hands to the dialog's front-end: keys while no box waits, device changes,
// and a moment with nothing queued, in which it shows what changed. OnIdle returns true when it
// acted on the dialog, so that the loop looks at the queue again before it sleeps.
class ITtyInputSink {
public:
    virtual void OnKey(int nKey) = 0;
    virtual void OnDeviceChange() = 0;
    virtual bool OnIdle() = 0;

protected:
    ~ITtyInputSink() = default;
};

// The answer a box takes from a key: kIdOk, kIdCancel, kIdYes, kIdNo, or 0 when the key does
// not answer this box.
int MessageBoxAnswerForKey(uint32_t uStyle, int nKey);
// The answer of the non-interactive modes and of an input that has ended.
int MessageBoxAutomaticAnswer(uint32_t uStyle, ETtyAnswers answers);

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
    void PostDeviceChange();
    // From now on the key nKey, wherever it comes, is a device change instead (the simulated
    // display's "a device changed now"); 0 turns that off.
    void SetDeviceChangeKey(int nKey);

    bool HasEnded() const;
    // Events waiting for the UI thread.
    size_t QueuedCount() const;
    bool IsQuitPosted() const;

private:
    struct CSendSlot;
    struct CEvent {
        enum class EKind { kMessage, kKey, kDeviceChange } kind = EKind::kMessage;
        HNotifyWnd hWnd = nullptr;
        uint32_t uMsg = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        std::shared_ptr<CSendSlot> pSend; // set for a sent message: the sender waits on it
        int nKey = 0;
    };

    // Takes the next event; false once the loop has ended (and, for the outer loop, once a
    // quit or EndLoop stops it).
    bool NextEvent(CEvent& ev, bool bOuterLoop);
    void DispatchMessage(CEvent& ev);
    void Shutdown();
    std::wstring AnswerName(int nAnswer) const;

    CTtyConsole& m_console;
    const ETtyAnswers m_answers;
    const std::thread::id m_uiThread;
    std::wstring m_strCaption;
    ITtyInputSink* m_pSink = nullptr;
    bool m_bInputEnded = false; // UI thread only

    // What the threads share. A sender holds it too: a worker that wakes from its send after
    // the loop has ended may still be on its way out when the host is gone.
    struct CQueue {
        std::mutex mutex;
        std::condition_variable cvQueue; // the UI thread waits for events
        std::condition_variable cvSent;  // senders wait for their message to be handled
        std::deque<CEvent> events;
        bool bQuit = false;
        bool bEndRequested = false;
        bool bEnded = false;
        int nEndResult = 0;
        int nDeviceChangeKey = 0;
    };
    const std::shared_ptr<CQueue> m_pQueue = std::make_shared<CQueue>();
};
