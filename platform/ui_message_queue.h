#pragma once

// The message queue of a UI thread that is not the system's own: what the terminal's loop and
// the scripted host of the simulator both serve. The worker's sends wait until the UI thread
// has handled them, posts are queued, and input (keys, device changes) waits in the same line,
// so everything reaches the UI thread in the order it came.
//
// Three rules keep a worker from ever waiting for good:
// - once the queue has been shut down (the loop has ended), sends and posts return at once,
//   and every sender still waiting is released with 0;
// - a send from a run whose stop token fires (its owner has abandoned it, core/run_stop.h)
//   takes its message back and returns 0: nothing would handle it for an owner that has let go;
// - the state is shared with the senders, so one released by the shutdown may still be on its
//   way out after the queue itself is gone.
//
// The UI thread is the one that constructed the queue. A send from it to its own window is a
// plain call, as on Windows.

#include "platform/ui_host.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class CUiMessageQueue {
public:
    struct CSendSlot;
    struct CEvent {
        enum class EKind { kMessage, kKey, kDeviceChange } kind = EKind::kMessage;
        HNotifyWnd hWnd = nullptr;
        uint32_t uMsg = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        int nKey = 0;
        std::shared_ptr<CSendSlot> pSend; // set for a sent message: its sender waits on it
    };

    CUiMessageQueue();
    // wake is called after every change the UI thread may be waiting for (an event queued, a
    // quit or an end asked for, the shutdown), on the thread that made it, with the queue's lock
    // held: it must neither block nor call the queue. A UI thread that waits in the system's own
    // message loop rather than in Wait is woken by it (the Win32 host posts itself a message).
    explicit CUiMessageQueue(std::function<void()> wake);
    // Shuts the queue down, releasing every waiting sender.
    ~CUiMessageQueue();
    CUiMessageQueue(const CUiMessageQueue&) = delete;
    CUiMessageQueue& operator=(const CUiMessageQueue&) = delete;

    // Any thread.
    // hWnd handles the message on the UI thread; returns its result once handled, or 0 when it
    // never will be (no window, the queue shut down, the sending run abandoned).
    intptr_t Send(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam);
    // Queues the message; false when there is no window or the queue has shut down.
    bool Post(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam);
    // Queues a key (kKey) or a device change (kDeviceChange, nKey 0); dropped after shutdown.
    void PostInput(CEvent::EKind kind, int nKey);
    // Queues several at once: the UI thread takes none of them before all are queued.
    void PostInputs(const std::vector<std::pair<CEvent::EKind, int>>& inputs);
    // The quit message; the loop that watches for it stops before what is still queued.
    void PostQuit();
    // The loop's own end, with its result; the first request counts.
    void RequestEnd(int nResult);

    bool IsQuitPosted() const;
    // The result of the first RequestEnd, when no quit was posted.
    std::optional<int> EndResult() const;
    bool HasEnded() const;
    size_t QueuedCount() const;

    // UI thread.
    enum class ETake {
        kEvent,   // ev holds the next event
        kEmpty,   // nothing is queued
        kStopped, // the queue has shut down, or (bStopAtQuit) a quit or an end was asked for
    };
    ETake Take(CEvent& ev, bool bStopAtQuit);
    // Waits until something is queued or the queue shuts down, or (bWakeAtQuit) a quit or an
    // end is asked for; false when nTimeout passed first.
    bool Wait(bool bWakeAtQuit, std::optional<std::chrono::milliseconds> nTimeout = std::nullopt);
    // Has a message handled by its window and releases its sender with the result. Events of
    // other kinds are the caller's.
    void Dispatch(const CEvent& ev);
    // Puts an event back at the head of the queue, to be taken first.
    void PutBack(CEvent ev);
    // Ends the queue for good: what is queued is dropped, every waiting sender gets 0.
    void Shutdown();

private:
    struct CShared;
    const std::thread::id m_uiThread;
    const std::shared_ptr<CShared> m_pShared;
};
