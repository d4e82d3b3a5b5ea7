#pragma once

#include "platform/ui_host.h"
#include "platform/ui_message_queue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A scripted user-interface host for the simulator and the tests: message boxes are answered
// by a function instead of a person, and the thread that constructed the host is the UI thread,
// serving the worker's sends and posts whenever it pumps (in RunUntil, and inside every box, as
// the system's nested message loops do). The sends and posts go through the same queue as the
// terminal's (platform/ui_message_queue.h), with its rules: once Stop has been called they
// return at once, and a send from an abandoned run takes its message back.
class CSimUiHost final : public IUiHost {
public:
    struct Box {
        std::wstring text;
        uint32_t uStyle;
        int nAnswer;
    };
    // Returns the answer to a box; by default OK, or Yes where the box asks.
    using Answerer = std::function<int(const std::wstring& text, uint32_t uStyle)>;
    // Called for every box and every message handled, on the UI thread.
    using Observer = std::function<void(const Box&)>;

    explicit CSimUiHost(Answerer answerer = nullptr);
    ~CSimUiHost();
    CSimUiHost(const CSimUiHost&) = delete;
    CSimUiHost& operator=(const CSimUiHost&) = delete;

    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    int ShowMessageBox(const wchar_t* pszText, uint32_t uStyle) override;
    void PostQuit(int nExitCode) override;
    intptr_t SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;
    bool PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override;

    // UI thread: handles messages until done() holds after one, or a quit has been posted and
    // nothing is queued; false when it gave up after nMaxIdleMs of real time without a message.
    bool RunUntil(const std::function<bool()>& done, int64_t nMaxIdleMs = 30000);
    // UI thread: handles what is queued now and returns.
    void Pump();
    // The loop has ended for good: waiting senders are released with 0.
    void Stop();

    bool IsQuitPosted() const;
    std::vector<Box> Boxes() const;

private:
    // Handles the next queued message; false when none is queued.
    bool HandleOne();

    Answerer m_answerer;
    Observer m_observer;
    CUiMessageQueue m_queue;
    std::vector<Box> m_boxes; // UI thread only
};
