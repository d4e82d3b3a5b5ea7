#pragma once

#include "platform/ui_host.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted user-interface host for the simulator and the tests: message boxes are answered
// by a function instead of a person, and the thread that constructed the host is the UI thread,
// serving the worker's sends and posts whenever it pumps (in RunUntil, and inside every box, as
// the system's nested message loops do). Once Stop has been called, sends and posts return at
// once, so a worker never waits for a loop that has ended.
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
    struct Queue;
    // Where a handled send leaves its result; shared, as the sender may give up and leave.
    struct SendSlot {
        bool bDone = false;
        intptr_t nResult = 0;
    };
    struct Message {
        HNotifyWnd hWnd;
        uint32_t uMsg;
        uintptr_t wParam;
        intptr_t lParam;
        std::shared_ptr<SendSlot> pSend; // set for a send: the sender waits for it
    };

    bool HandleOne(std::unique_lock<std::mutex>& lock);

    Answerer m_answerer;
    Observer m_observer;
    const std::thread::id m_uiThread;
    const std::shared_ptr<Queue> m_pQueue;
    std::vector<Box> m_boxes; // UI thread only
};
