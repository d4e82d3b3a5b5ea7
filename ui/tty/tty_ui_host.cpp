#include "ui/tty/tty_ui_host.h"

#include "ui/tty/tty_box_text.h"

#include <algorithm>
#include <utility>

CTtyUiHost::CTtyUiHost(CTtyConsole& console, ETtyAnswers answers)
    : m_console(console), m_answers(answers)
{}

CTtyUiHost::~CTtyUiHost()
{
    m_queue.Shutdown();
}

void CTtyUiHost::PostQuit(int /*nExitCode*/)
{
    m_queue.PostQuit();
}

void CTtyUiHost::EndLoop(int nResult)
{
    m_queue.RequestEnd(nResult);
}

bool CTtyUiHost::HasEnded() const
{
    return m_queue.HasEnded();
}

size_t CTtyUiHost::QueuedCount() const
{
    return m_queue.QueuedCount();
}

bool CTtyUiHost::IsQuitPosted() const
{
    return m_queue.IsQuitPosted();
}

intptr_t CTtyUiHost::SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Send(hWnd, uMsg, wParam, lParam);
}

bool CTtyUiHost::PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    return m_queue.Post(hWnd, uMsg, wParam, lParam);
}

void CTtyUiHost::SetDeviceChangeKey(int nKey)
{
    m_nDeviceChangeKey.store(nKey);
}

void CTtyUiHost::SetDeviceKeys(std::vector<int> keys, std::function<void(int)> onKey)
{
    m_deviceKeys = std::move(keys);
    m_onDeviceKey = std::move(onKey);
}

CTtyUiHost::CEvent::EKind CTtyUiHost::KindOfKey(int nKey) const
{
    const bool bDeviceChange = nKey != 0 && (nKey == m_nDeviceChangeKey.load() ||
                                             std::find(m_deviceKeys.begin(), m_deviceKeys.end(),
                                                       nKey) != m_deviceKeys.end());
    return bDeviceChange ? CEvent::EKind::kDeviceChange : CEvent::EKind::kKey;
}

void CTtyUiHost::PostKey(int nKey)
{
    m_queue.PostInput(KindOfKey(nKey), nKey);
}

void CTtyUiHost::PostKeys(const std::vector<int>& keys)
{
    std::vector<std::pair<CEvent::EKind, int>> inputs;
    inputs.reserve(keys.size());
    for (const int nKey : keys)
        inputs.emplace_back(KindOfKey(nKey), nKey);
    m_queue.PostInputs(inputs);
}

void CTtyUiHost::HandleDeviceChange(int nKey)
{
    const bool bOwnKey = nKey != 0 && std::find(m_deviceKeys.begin(), m_deviceKeys.end(), nKey) !=
                                          m_deviceKeys.end();
    if (bOwnKey && m_onDeviceKey)
        m_onDeviceKey(nKey);
    else if (m_pSink != nullptr)
        m_pSink->OnDeviceChange();
}

void CTtyUiHost::PostDeviceChange()
{
    m_queue.PostInput(CEvent::EKind::kDeviceChange, 0);
}

void CTtyUiHost::SetTimer(uint32_t nIDEvent, std::chrono::milliseconds period)
{
    m_timers[nIDEvent] = CTimer{period, std::chrono::steady_clock::now() + period};
}

void CTtyUiHost::KillTimer(uint32_t nIDEvent)
{
    m_timers.erase(nIDEvent);
}

void CTtyUiHost::RunTimersNow()
{
    // A handler may set or kill timers, its own too: each of those set now runs once.
    std::vector<uint32_t> ids;
    for (const auto& entry : m_timers)
        ids.push_back(entry.first);
    for (const uint32_t nID : ids) {
        const auto it = m_timers.find(nID);
        if (it == m_timers.end())
            continue;
        it->second.due = std::chrono::steady_clock::now() + it->second.period;
        if (m_pSink != nullptr)
            m_pSink->OnTimer(nID);
    }
}

bool CTtyUiHost::RunDueTimers()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<uint32_t> due;
    for (const auto& entry : m_timers) {
        if (entry.second.due <= now)
            due.push_back(entry.first);
    }
    for (const uint32_t nID : due) {
        const auto it = m_timers.find(nID);
        if (it == m_timers.end())
            continue;
        it->second.due = now + it->second.period;
        if (m_pSink != nullptr)
            m_pSink->OnTimer(nID);
    }
    return !due.empty();
}

std::optional<std::chrono::milliseconds> CTtyUiHost::TimeToNextTimer() const
{
    if (m_timers.empty())
        return std::nullopt;
    auto next = m_timers.begin()->second.due;
    for (const auto& entry : m_timers)
        next = std::min(next, entry.second.due);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

bool CTtyUiHost::NextEvent(CEvent& ev, bool bOuterLoop)
{
    for (;;) {
        // The modal loop stops at a quit before anything else is handled; a box that waits
        // for its answer goes on serving the queue.
        switch (m_queue.Take(ev, /*bStopAtQuit=*/bOuterLoop)) {
        case CUiMessageQueue::ETake::kEvent:
            if (ev.kind != CEvent::EKind::kKey || m_timers.empty())
                return true;
            // The timers run out before the key; a box they show takes the key itself.
            m_queue.PutBack(std::move(ev));
            RunTimersNow();
            if (m_queue.Take(ev, /*bStopAtQuit=*/bOuterLoop) == CUiMessageQueue::ETake::kEvent)
                return true;
            continue;
        case CUiMessageQueue::ETake::kStopped:
            return false;
        case CUiMessageQueue::ETake::kEmpty:
            break;
        }
        if (RunDueTimers())
            continue;
        // With nothing queued the dialog shows what changed; if that did anything, or input
        // came meanwhile, the queue is looked at again before the loop sleeps. While a timer
        // is set the dialog is not settled yet: the script waits for it, as it would for a key.
        if (bOuterLoop && m_timers.empty() && m_pSink != nullptr && m_pSink->OnIdle())
            continue;
        m_queue.Wait(/*bWakeAtQuit=*/bOuterLoop, TimeToNextTimer());
    }
}

int CTtyUiHost::RunLoop()
{
    CEvent ev;
    while (NextEvent(ev, /*bOuterLoop=*/true)) {
        switch (ev.kind) {
        case CEvent::EKind::kMessage:
            m_queue.Dispatch(ev);
            break;
        case CEvent::EKind::kKey:
            if (ev.nKey == kKeyEndOfInput)
                m_bInputEnded = true;
            if (m_pSink != nullptr)
                m_pSink->OnKey(ev.nKey);
            break;
        case CEvent::EKind::kDeviceChange:
            HandleDeviceChange(ev.nKey);
            break;
        }
    }
    const int nResult = m_queue.EndResult().value_or(0);
    m_queue.Shutdown();
    return nResult;
}

int CTtyUiHost::ShowMessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    return ShowBox(m_strCaption + L": " + BoxKindName(uStyle), pszText, uStyle);
}

int CTtyUiHost::ShowBox(const std::wstring& strTitle, const wchar_t* pszText, uint32_t uStyle)
{
    PrintBox(m_console, strTitle, pszText, uStyle);
    if (m_answers != ETtyAnswers::kKeys) {
        const int nAnswer = MessageBoxAutomaticAnswer(uStyle, m_answers);
        m_console.Answer(BoxAnswerName(nAnswer) +
                         (m_answers == ETtyAnswers::kYes ? L" (--yes)" : L" (--no)"));
        return nAnswer;
    }

    // The nested loop: the worker's messages and device changes are handled while the box
    // waits; keys go to the box.
    CEvent ev;
    while (!m_bInputEnded && NextEvent(ev, /*bOuterLoop=*/false)) {
        switch (ev.kind) {
        case CEvent::EKind::kMessage:
            m_queue.Dispatch(ev);
            break;
        case CEvent::EKind::kDeviceChange:
            HandleDeviceChange(ev.nKey);
            break;
        case CEvent::EKind::kKey:
            if (ev.nKey == kKeyEndOfInput) {
                // The dialog hears of the end too once the box is gone, so that it does not
                // wait for keys that never come.
                m_bInputEnded = true;
                m_queue.PutBack(std::move(ev));
                break;
            }
            if (const int nAnswer = MessageBoxAnswerForKey(uStyle, ev.nKey); nAnswer != 0) {
                m_console.Answer(BoxAnswerName(nAnswer));
                return nAnswer;
            }
            break;
        }
    }
    // Nothing more can answer: take the answer that changes nothing.
    const int nAnswer = MessageBoxAutomaticAnswer(uStyle, ETtyAnswers::kNo);
    m_console.Answer(BoxAnswerName(nAnswer) + L" (no input)");
    return nAnswer;
}
