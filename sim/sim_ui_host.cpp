/*
 * Implements the UI host with a message queue served by whichever thread calls Pump, RunUntil or
 * ShowMessageBox: worker sends and posts go into the queue, and HandleOne takes one queued event
 * and dispatches it. Message boxes record their text, style and answer, taken from the answerer or
 * a default, and report them to the observer.
 */
#include "sim/sim_ui_host.h"

#include <chrono>

CSimUiHost::CSimUiHost(Answerer answerer) : m_answerer(std::move(answerer)) {}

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
        // An answer of 0, from no answerer or from the answerer itself, falls back to Yes for a
        // yes/no box and OK for any other.
        nAnswer = uButtons == kMbYesNo ? kIdYes : kIdOk;
    }
    m_boxes.push_back(Box{text, uStyle, nAnswer});
    if (m_observer)
        m_observer(m_boxes.back());
    return nAnswer;
}

void CSimUiHost::PostQuit(int /*nExitCode*/)
{
    m_queue.PostQuit();
}

intptr_t CSimUiHost::SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Send(hWnd, uMsg, wParam, lParam);
}

bool CSimUiHost::PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Post(hWnd, uMsg, wParam, lParam);
}

bool CSimUiHost::HandleOne()
{
    CUiMessageQueue::CEvent ev;
    // A posted quit does not stop the take; RunUntil checks for the quit itself once the queue is
    // empty.
    if (m_queue.Take(ev, /*bStopAtQuit=*/false) != CUiMessageQueue::ETake::kEvent)
        return false;
    m_queue.Dispatch(ev);
    return true;
}

void CSimUiHost::Pump()
{
    while (HandleOne()) {
    }
}

bool CSimUiHost::RunUntil(const std::function<bool()>& done, int64_t nMaxIdleMs)
{
    for (;;) {
        if (HandleOne()) {
            if (done && done())
                return true;
            continue;
        }
        // As the system's loop, a quit ends it only once what was queued before is handled.
        if (m_queue.IsQuitPosted() || m_queue.HasEnded())
            return true;
        if (done && done())
            return true;
        // The idle wait is in real time and also wakes on a quit; a timeout makes the run report
        // false.
        if (!m_queue.Wait(/*bWakeAtQuit=*/true, std::chrono::milliseconds(nMaxIdleMs)))
            return false;
    }
}

void CSimUiHost::Stop()
{
    m_queue.Shutdown();
}

bool CSimUiHost::IsQuitPosted() const
{
    return m_queue.IsQuitPosted();
}

std::vector<CSimUiHost::Box> CSimUiHost::Boxes() const
{
    return m_boxes;
}
