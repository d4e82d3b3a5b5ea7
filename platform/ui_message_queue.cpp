/*
 * Carries events from other threads to the UI thread. Send, Post and the input calls append to one
 * deque guarded by one mutex and wake the UI thread. The UI thread loops over Wait, Take and
 * Dispatch, and Dispatch completes a Send's slot and wakes its sender. All state sits in a CShared
 * held by shared_ptr, so a sender still waiting when the queue is destroyed keeps it alive.
 * Shutdown ends the queue for good: queued events are dropped, waiting senders return 0, and later
 * posts are refused.
 */
#include "platform/ui_message_queue.h"

#include "core/run_stop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <utility>

// Shared by the waiting sender and the queued event, so whichever outlives the other still finds
// it; Dispatch fills it under the mutex.
struct CUiMessageQueue::CSendSlot {
    bool bDone = false;
    intptr_t nResult = 0;
};

struct CUiMessageQueue::CShared {
    mutable std::mutex mutex;
    std::condition_variable cvQueued; // the UI thread waits for events
    // Senders wait for their message to be handled, for the shutdown, or for their run's stop.
    std::condition_variable_any cvHandled;
    std::deque<CEvent> events;
    bool bQuit = false;
    // Only the first RequestEnd sets these; bEnded is set once by Shutdown and never cleared.
    bool bEndRequested = false;
    int nEndResult = 0;
    bool bEnded = false;
    // Runs inside Notify with the mutex held, so it must not call back into this queue.
    std::function<void()> wake; // set once, before any other thread sees the queue

    // With the mutex held, after a change the UI thread may be waiting for.
    void Notify()
    {
        cvQueued.notify_all();
        if (wake)
            wake();
    }
};

namespace {

CUiMessageQueue::CEvent MessageEvent(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam,
                                     intptr_t lParam)
{
    CUiMessageQueue::CEvent ev;
    ev.hWnd = hWnd;
    ev.uMsg = uMsg;
    ev.wParam = wParam;
    ev.lParam = lParam;
    return ev;
}

} // namespace

// The constructing thread is taken as the UI thread that Send compares against.
CUiMessageQueue::CUiMessageQueue()
    : m_uiThread(std::this_thread::get_id()), m_pShared(std::make_shared<CShared>())
{}

CUiMessageQueue::CUiMessageQueue(std::function<void()> wake) : CUiMessageQueue()
{
    m_pShared->wake = std::move(wake);
}

CUiMessageQueue::~CUiMessageQueue()
{
    Shutdown();
}

intptr_t CUiMessageQueue::Send(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    if (hWnd == nullptr)
        return 0;
    // On the UI thread the message is handled at once: queueing it and waiting would never return,
    // since only this thread dispatches.
    if (std::this_thread::get_id() == m_uiThread)
        return HasEnded() ? 0 : hWnd->HandleMessage(uMsg, wParam, lParam);

    // From here on only what the sender holds itself is touched: the queue may be gone once
    // the sender has been released.
    const std::shared_ptr<CShared> pShared = m_pShared;
    auto pSlot = std::make_shared<CSendSlot>();
    std::unique_lock lock(pShared->mutex);
    if (pShared->bEnded)
        return 0;
    CEvent ev = MessageEvent(hWnd, uMsg, wParam, lParam);
    ev.pSend = pSlot;
    pShared->events.push_back(std::move(ev));
    pShared->Notify();

    const std::stop_token stop = CurrentRunStopToken();
    WaitUnlessStopped(pShared->cvHandled, lock, stop,
                      [&] { return pSlot->bDone || pShared->bEnded; });
    // Checked before bEnded, so a message handled just before a shutdown still returns its result.
    if (pSlot->bDone)
        return pSlot->nResult;
    // Abandoned, or shut down: a message still queued is taken back, as it speaks of an owner
    // that no longer listens.
    for (auto it = pShared->events.begin(); it != pShared->events.end(); ++it) {
        if (it->pSend == pSlot) {
            pShared->events.erase(it);
            break;
        }
    }
    return 0;
}

bool CUiMessageQueue::Post(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    if (hWnd == nullptr)
        return false;
    std::lock_guard lock(m_pShared->mutex);
    if (m_pShared->bEnded)
        return false;
    m_pShared->events.push_back(MessageEvent(hWnd, uMsg, wParam, lParam));
    m_pShared->Notify();
    return true;
}

void CUiMessageQueue::PostInput(CEvent::EKind kind, int nKey)
{
    std::lock_guard lock(m_pShared->mutex);
    if (m_pShared->bEnded)
        return;
    CEvent ev;
    ev.kind = kind;
    ev.nKey = nKey;
    m_pShared->events.push_back(std::move(ev));
    m_pShared->Notify();
}

// All inputs go in under one lock with one Notify, so no other event lands between them in the
// queue.
void CUiMessageQueue::PostInputs(const std::vector<std::pair<CEvent::EKind, int>>& inputs)
{
    std::lock_guard lock(m_pShared->mutex);
    if (m_pShared->bEnded)
        return;
    for (const auto& [kind, nKey] : inputs) {
        CEvent ev;
        ev.kind = kind;
        ev.nKey = nKey;
        m_pShared->events.push_back(std::move(ev));
    }
    m_pShared->Notify();
}

void CUiMessageQueue::PostQuit()
{
    std::lock_guard lock(m_pShared->mutex);
    m_pShared->bQuit = true;
    m_pShared->Notify();
}

// First result wins: RequestEnd(3) then RequestEnd(5) leaves 3; later calls only wake the UI
// thread.
void CUiMessageQueue::RequestEnd(int nResult)
{
    std::lock_guard lock(m_pShared->mutex);
    if (!m_pShared->bEndRequested) {
        m_pShared->bEndRequested = true;
        m_pShared->nEndResult = nResult;
    }
    m_pShared->Notify();
}

bool CUiMessageQueue::IsQuitPosted() const
{
    std::lock_guard lock(m_pShared->mutex);
    return m_pShared->bQuit;
}

std::optional<int> CUiMessageQueue::EndResult() const
{
    std::lock_guard lock(m_pShared->mutex);
    // A posted quit overrides an end request: RequestEnd(3) followed by PostQuit gives nullopt.
    if (m_pShared->bQuit || !m_pShared->bEndRequested)
        return std::nullopt;
    return m_pShared->nEndResult;
}

bool CUiMessageQueue::HasEnded() const
{
    std::lock_guard lock(m_pShared->mutex);
    return m_pShared->bEnded;
}

size_t CUiMessageQueue::QueuedCount() const
{
    std::lock_guard lock(m_pShared->mutex);
    return m_pShared->events.size();
}

// Never blocks. With bStopAtQuit, a posted quit or end request stops taking even while events are
// still queued.
CUiMessageQueue::ETake CUiMessageQueue::Take(CEvent& ev, bool bStopAtQuit)
{
    std::lock_guard lock(m_pShared->mutex);
    if (m_pShared->bEnded)
        return ETake::kStopped;
    if (bStopAtQuit && (m_pShared->bQuit || m_pShared->bEndRequested))
        return ETake::kStopped;
    if (m_pShared->events.empty())
        return ETake::kEmpty;
    ev = std::move(m_pShared->events.front());
    m_pShared->events.pop_front();
    return ETake::kEvent;
}

// Only waits and removes nothing; returns false only when the timeout passes with nothing ready.
bool CUiMessageQueue::Wait(bool bWakeAtQuit, std::optional<std::chrono::milliseconds> nTimeout)
{
    std::unique_lock lock(m_pShared->mutex);
    const auto ready = [&] {
        return !m_pShared->events.empty() || m_pShared->bEnded ||
               (bWakeAtQuit && (m_pShared->bQuit || m_pShared->bEndRequested));
    };
    if (!nTimeout) {
        m_pShared->cvQueued.wait(lock, ready);
        return true;
    }
    return m_pShared->cvQueued.wait_for(lock, *nTimeout, ready);
}

void CUiMessageQueue::Dispatch(const CEvent& ev)
{
    if (ev.kind != CEvent::EKind::kMessage || ev.hWnd == nullptr)
        return;
    // The handler runs without the lock, so it may post or send to this queue itself.
    const intptr_t nResult = ev.hWnd->HandleMessage(ev.uMsg, ev.wParam, ev.lParam);
    if (ev.pSend) {
        std::lock_guard lock(m_pShared->mutex);
        ev.pSend->nResult = nResult;
        ev.pSend->bDone = true;
        // Every waiting sender shares cvHandled, so all are woken and each checks its own slot.
        m_pShared->cvHandled.notify_all();
    }
}

void CUiMessageQueue::PutBack(CEvent ev)
{
    std::lock_guard lock(m_pShared->mutex);
    if (m_pShared->bEnded)
        return;
    // Pushed to the front so it is taken next, ahead of anything queued since.
    m_pShared->events.push_front(std::move(ev));
    m_pShared->Notify();
}

void CUiMessageQueue::Shutdown()
{
    std::lock_guard lock(m_pShared->mutex);
    if (m_pShared->bEnded)
        return;
    m_pShared->bEnded = true;
    // Cleared queued Sends leave their senders with bDone false, so each returns 0; the Notify
    // also wakes a UI thread in Wait.
    m_pShared->events.clear();
    m_pShared->cvHandled.notify_all();
    m_pShared->Notify();
}
