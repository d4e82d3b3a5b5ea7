#include "sim/sim_ui_host.h"

#include "core/run_stop.h"

#include <chrono>

// Shared with the senders: a worker released by Stop may still be on its way out of SendToUi
// when the host is gone.
struct CSimUiHost::Queue {
    std::mutex mutex;
    std::condition_variable cvQueued;
    std::condition_variable cvHandled;
    std::deque<Message> messages;
    bool bQuit = false;
    bool bStopped = false;
};

CSimUiHost::CSimUiHost(Answerer answerer)
    : m_answerer(std::move(answerer)), m_uiThread(std::this_thread::get_id()),
      m_pQueue(std::make_shared<Queue>())
{}

CSimUiHost::~CSimUiHost()
{
    Stop();
}

int CSimUiHost::ShowMessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    // The box's own loop: what the worker sent meanwhile is handled before the answer.
    Pump();
    const std::wstring text = pszText ? pszText : L"";
    int nAnswer = m_answerer ? m_answerer(text, uStyle) : 0;
    if (nAnswer == 0) {
        const uint32_t uButtons = uStyle & kMbButtonMask;
        nAnswer = uButtons == kMbYesNo ? kIdYes : kIdOk;
    }
    m_boxes.push_back(Box{text, uStyle, nAnswer});
    if (m_observer)
        m_observer(m_boxes.back());
    return nAnswer;
}

void CSimUiHost::PostQuit(int /*nExitCode*/)
{
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    m_pQueue->bQuit = true;
    m_pQueue->cvQueued.notify_all();
}

intptr_t CSimUiHost::SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    if (std::this_thread::get_id() == m_uiThread)
        return hWnd ? hWnd->HandleMessage(uMsg, wParam, lParam) : 0;

    const std::shared_ptr<Queue> pQueue = m_pQueue;
    const std::shared_ptr<SendSlot> pSend = std::make_shared<SendSlot>();
    std::unique_lock<std::mutex> lock(pQueue->mutex);
    if (pQueue->bStopped)
        return 0;
    pQueue->messages.push_back(Message{hWnd, uMsg, wParam, lParam, pSend});
    pQueue->cvQueued.notify_all();
    // An abandoned run stops waiting: nothing would ever handle it for a stopped owner.
    const std::stop_token stop = CurrentRunStopToken();
    while (!pSend->bDone && !pQueue->bStopped && !stop.stop_requested())
        pQueue->cvHandled.wait_for(lock, std::chrono::milliseconds(20));
    if (!pSend->bDone) {
        // Not handled: take it back, it refers to an owner that has stopped caring.
        for (auto it = pQueue->messages.begin(); it != pQueue->messages.end(); ++it) {
            if (it->pSend == pSend) {
                pQueue->messages.erase(it);
                break;
            }
        }
        return 0;
    }
    return pSend->nResult;
}

bool CSimUiHost::PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    if (m_pQueue->bStopped)
        return false;
    m_pQueue->messages.push_back(Message{hWnd, uMsg, wParam, lParam, nullptr});
    m_pQueue->cvQueued.notify_all();
    return true;
}

bool CSimUiHost::HandleOne(std::unique_lock<std::mutex>& lock)
{
    if (m_pQueue->messages.empty())
        return false;
    Message message = m_pQueue->messages.front();
    m_pQueue->messages.pop_front();
    lock.unlock();
    const intptr_t nResult =
        message.hWnd ? message.hWnd->HandleMessage(message.uMsg, message.wParam, message.lParam)
                     : 0;
    lock.lock();
    if (message.pSend) {
        message.pSend->nResult = nResult;
        message.pSend->bDone = true;
        m_pQueue->cvHandled.notify_all();
    }
    return true;
}

void CSimUiHost::Pump()
{
    std::unique_lock<std::mutex> lock(m_pQueue->mutex);
    while (HandleOne(lock)) {
    }
}

bool CSimUiHost::RunUntil(const std::function<bool()>& done, int64_t nMaxIdleMs)
{
    std::unique_lock<std::mutex> lock(m_pQueue->mutex);
    for (;;) {
        if (HandleOne(lock)) {
            lock.unlock();
            const bool bDone = done && done();
            lock.lock();
            if (bDone)
                return true;
            continue;
        }
        if (m_pQueue->bQuit || m_pQueue->bStopped)
            return true;
        if (done) {
            lock.unlock();
            const bool bDone = done();
            lock.lock();
            if (bDone)
                return true;
        }
        if (!m_pQueue->cvQueued.wait_for(lock, std::chrono::milliseconds(nMaxIdleMs), [&] {
                return !m_pQueue->messages.empty() || m_pQueue->bQuit;
            }))
            return false;
    }
}

void CSimUiHost::Stop()
{
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    m_pQueue->bStopped = true;
    m_pQueue->messages.clear();
    m_pQueue->cvHandled.notify_all();
    m_pQueue->cvQueued.notify_all();
}

bool CSimUiHost::IsQuitPosted() const
{
    std::lock_guard<std::mutex> lock(m_pQueue->mutex);
    return m_pQueue->bQuit;
}

std::vector<CSimUiHost::Box> CSimUiHost::Boxes() const
{
    return m_boxes;
}
