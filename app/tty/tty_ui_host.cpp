/*
 * Runs the terminal host's queue: worker threads add messages, keys and device changes under one
 * shared mutex, and the UI thread drains them in RunLoop or in the nested loop of ShowBox. A send
 * waits on a slot of its own until the UI thread fills it; a post only queues. NextEvent is the
 * one place the UI thread sleeps, and it gives the sink its idle moment when the outer loop finds
 * nothing queued. Shutdown marks the queue ended, drops what is left and wakes every waiter, so
 * later sends return 0 and later posts fail.
 */
#include "app/tty/tty_ui_host.h"

#include <cwctype>
#include <utility>

// The sender's own record of a sent message, filled in by DispatchMessage under the queue mutex;
// shared with the event, so it outlives the event once that is popped or dropped.
struct CTtyUiHost::CSendSlot {
    bool bDone = false;
    intptr_t nResult = 0;
};

namespace {

enum class EButtons { kOk, kOkCancel, kYesNo };

// Only the button bits of the style choose the set; any other combination, none included, is
// treated as a lone OK.
EButtons ButtonsOf(uint32_t uStyle)
{
    switch (uStyle & kMbButtonMask) {
    case kMbOkCancel:
        return EButtons::kOkCancel;
    case kMbYesNo:
        return EButtons::kYesNo;
    default:
        return EButtons::kOk;
    }
}

bool SecondIsDefault(uint32_t uStyle)
{
    return (uStyle & kMbDefButton2) != 0;
}

} // namespace

// Only codes 0 to 0x7F are folded to lower case; special key codes outside that range compare
// unchanged. Example: 'Y' folds to 'y' and answers kIdYes on a Yes/No box, but answers nothing on
// an OK/Cancel box.
int MessageBoxAnswerForKey(uint32_t uStyle, int nKey)
{
    const int nLower = nKey >= 0 && nKey < 0x80 ? std::towlower(static_cast<wint_t>(nKey)) : nKey;
    switch (ButtonsOf(uStyle)) {
    case EButtons::kOk:
        // A lone OK takes any of the decisive keys, since there is nothing to choose between.
        if (nLower == 'o' || nLower == ' ' || nKey == kKeyEnter || nKey == kKeyEscape ||
            nKey == kKeyInterrupt)
            return kIdOk;
        return 0;
    case EButtons::kOkCancel:
        if (nLower == 'o')
            return kIdOk;
        if (nLower == 'c' || nKey == kKeyEscape || nKey == kKeyInterrupt)
            return kIdCancel;
        // Enter takes the default button, which is the second only when kMbDefButton2 is set.
        if (nKey == kKeyEnter)
            return SecondIsDefault(uStyle) ? kIdCancel : kIdOk;
        return 0;
    case EButtons::kYesNo:
        if (nLower == 'y')
            return kIdYes;
        // A question cannot be escaped, but an interrupt takes the answer that changes nothing.
        if (nLower == 'n' || nKey == kKeyInterrupt)
            return kIdNo;
        if (nKey == kKeyEnter)
            return SecondIsDefault(uStyle) ? kIdNo : kIdYes;
        return 0;
    }
    return 0;
}

// A lone OK box answers kIdOk in every mode, kNo included; ShowBox also uses this with kNo once
// input has ended.
int MessageBoxAutomaticAnswer(uint32_t uStyle, ETtyAnswers answers)
{
    const bool bYes = answers == ETtyAnswers::kYes;
    switch (ButtonsOf(uStyle)) {
    case EButtons::kOkCancel:
        return bYes ? kIdOk : kIdCancel;
    case EButtons::kYesNo:
        return bYes ? kIdYes : kIdNo;
    case EButtons::kOk:
        break;
    }
    return kIdOk;
}

// The thread id taken here is what SendToUi compares against to decide whether a send is a direct
// call.
CTtyUiHost::CTtyUiHost(CTtyConsole& console, ETtyAnswers answers)
    : m_console(console), m_answers(answers), m_uiThread(std::this_thread::get_id())
{}

CTtyUiHost::~CTtyUiHost()
{
    Shutdown();
}

// The exit code is not kept: a quit always makes RunLoop return 0.
void CTtyUiHost::PostQuit(int /*nExitCode*/)
{
    std::lock_guard lock(m_pQueue->mutex);
    m_pQueue->bQuit = true;
    m_pQueue->cvQueue.notify_all();
}

// Only the first EndLoop result is kept; later calls still wake the loop.
void CTtyUiHost::EndLoop(int nResult)
{
    std::lock_guard lock(m_pQueue->mutex);
    if (!m_pQueue->bEndRequested) {
        m_pQueue->bEndRequested = true;
        m_pQueue->nEndResult = nResult;
    }
    m_pQueue->cvQueue.notify_all();
}

bool CTtyUiHost::HasEnded() const
{
    std::lock_guard lock(m_pQueue->mutex);
    return m_pQueue->bEnded;
}

size_t CTtyUiHost::QueuedCount() const
{
    std::lock_guard lock(m_pQueue->mutex);
    return m_pQueue->events.size();
}

bool CTtyUiHost::IsQuitPosted() const
{
    std::lock_guard lock(m_pQueue->mutex);
    return m_pQueue->bQuit;
}

intptr_t CTtyUiHost::SendToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    if (hWnd == nullptr)
        return 0;
    if (std::this_thread::get_id() == m_uiThread) {
        // A send from the UI thread to its own window is a plain call, as on Windows.
        if (HasEnded())
            return 0;
        return hWnd->HandleMessage(uMsg, wParam, lParam);
    }

    auto pSlot = std::make_shared<CSendSlot>();
    const std::shared_ptr<CQueue> pQueue = m_pQueue;
    std::unique_lock lock(pQueue->mutex);
    // Checked under the same lock as the push below, so a message cannot be queued after Shutdown
    // has cleared the queue and then leave its sender waiting forever.
    if (pQueue->bEnded)
        return 0;
    CEvent ev;
    ev.kind = CEvent::EKind::kMessage;
    ev.hWnd = hWnd;
    ev.uMsg = uMsg;
    ev.wParam = wParam;
    ev.lParam = lParam;
    ev.pSend = pSlot;
    pQueue->events.push_back(std::move(ev));
    pQueue->cvQueue.notify_all();
    // Released either by the UI thread having handled it or by the loop's end. From here on
    // only what the sender holds itself is touched.
    pQueue->cvSent.wait(lock, [&] { return pSlot->bDone || pQueue->bEnded; });
    // 0 when the loop ended before the message was handled, as when Shutdown dropped it.
    return pSlot->bDone ? pSlot->nResult : 0;
}

// Returns false for a null window or an ended loop; no one waits for the message.
bool CTtyUiHost::PostToUi(HNotifyWnd hWnd, uint32_t uMsg, uintptr_t wParam, intptr_t lParam)
{
    if (hWnd == nullptr)
        return false;
    std::lock_guard lock(m_pQueue->mutex);
    if (m_pQueue->bEnded)
        return false;
    CEvent ev;
    ev.kind = CEvent::EKind::kMessage;
    ev.hWnd = hWnd;
    ev.uMsg = uMsg;
    ev.wParam = wParam;
    ev.lParam = lParam;
    m_pQueue->events.push_back(std::move(ev));
    m_pQueue->cvQueue.notify_all();
    return true;
}

void CTtyUiHost::SetDeviceChangeKey(int nKey)
{
    std::lock_guard lock(m_pQueue->mutex);
    m_pQueue->nDeviceChangeKey = nKey;
}

// With the device change key set, that key is queued as a device change instead of a key; key 0 is
// never mapped, which is why 0 can mean off.
void CTtyUiHost::PostKey(int nKey)
{
    std::lock_guard lock(m_pQueue->mutex);
    if (m_pQueue->bEnded)
        return;
    CEvent ev;
    ev.kind = nKey != 0 && nKey == m_pQueue->nDeviceChangeKey ? CEvent::EKind::kDeviceChange
                                                              : CEvent::EKind::kKey;
    ev.nKey = nKey;
    m_pQueue->events.push_back(std::move(ev));
    m_pQueue->cvQueue.notify_all();
}

void CTtyUiHost::PostDeviceChange()
{
    std::lock_guard lock(m_pQueue->mutex);
    if (m_pQueue->bEnded)
        return;
    CEvent ev;
    ev.kind = CEvent::EKind::kDeviceChange;
    m_pQueue->events.push_back(std::move(ev));
    m_pQueue->cvQueue.notify_all();
}

bool CTtyUiHost::NextEvent(CEvent& ev, bool bOuterLoop)
{
    std::unique_lock lock(m_pQueue->mutex);
    for (;;) {
        if (m_pQueue->bEnded)
            return false;
        // The modal loop stops at a quit before anything else is handled; a box that waits
        // for its answer goes on serving the queue.
        if (bOuterLoop && (m_pQueue->bQuit || m_pQueue->bEndRequested))
            return false;
        if (!m_pQueue->events.empty()) {
            ev = std::move(m_pQueue->events.front());
            m_pQueue->events.pop_front();
            return true;
        }
        // OnIdle runs without the lock, so it may queue events itself; afterwards a true return,
        // or anything that arrived meanwhile, sends the loop back to its checks instead of
        // sleeping past it.
        if (bOuterLoop && m_pSink != nullptr) {
            lock.unlock();
            const bool bActed = m_pSink->OnIdle();
            lock.lock();
            if (bActed || !m_pQueue->events.empty() || m_pQueue->bQuit || m_pQueue->bEndRequested ||
                m_pQueue->bEnded)
                continue;
        }
        // Woken by any producer's notify_all or by Shutdown; a spurious wakeup just runs the
        // checks again.
        m_pQueue->cvQueue.wait(lock);
    }
}

void CTtyUiHost::DispatchMessage(CEvent& ev)
{
    // The handler runs without the mutex; only the slot is written under it, and cvSent is
    // broadcast, so each waiting sender rechecks its own slot.
    const intptr_t nResult = ev.hWnd->HandleMessage(ev.uMsg, ev.wParam, ev.lParam);
    if (ev.pSend) {
        std::lock_guard lock(m_pQueue->mutex);
        ev.pSend->nResult = nResult;
        ev.pSend->bDone = true;
        m_pQueue->cvSent.notify_all();
    }
}

int CTtyUiHost::RunLoop()
{
    CEvent ev;
    while (NextEvent(ev, /*bOuterLoop=*/true)) {
        switch (ev.kind) {
        case CEvent::EKind::kMessage:
            DispatchMessage(ev);
            break;
        case CEvent::EKind::kKey:
            // Recorded so that a later box answers at once instead of waiting for keys.
            if (ev.nKey == kKeyEndOfInput)
                m_bInputEnded = true;
            if (m_pSink != nullptr)
                m_pSink->OnKey(ev.nKey);
            break;
        case CEvent::EKind::kDeviceChange:
            if (m_pSink != nullptr)
                m_pSink->OnDeviceChange();
            break;
        }
    }
    int nResult = 0;
    {
        std::lock_guard lock(m_pQueue->mutex);
        // A quit wins over EndLoop: when both came, the result is 0.
        if (!m_pQueue->bQuit && m_pQueue->bEndRequested)
            nResult = m_pQueue->nEndResult;
    }
    // Ends the queue here, so senders still waiting once the loop is over are released.
    Shutdown();
    return nResult;
}

// Does nothing when called again; the destructor calls it after RunLoop already has.
void CTtyUiHost::Shutdown()
{
    std::lock_guard lock(m_pQueue->mutex);
    if (m_pQueue->bEnded)
        return;
    m_pQueue->bEnded = true;
    // Whatever is still queued is dropped; every sender waiting for it is released with 0.
    m_pQueue->events.clear();
    m_pQueue->cvSent.notify_all();
    m_pQueue->cvQueue.notify_all();
}

std::wstring CTtyUiHost::AnswerName(int nAnswer) const
{
    switch (nAnswer) {
    case kIdOk:
        return L"OK";
    case kIdCancel:
        return L"Cancel";
    case kIdYes:
        return L"Yes";
    case kIdNo:
        return L"No";
    default:
        return L"?";
    }
}

int CTtyUiHost::ShowMessageBox(const wchar_t* pszText, uint32_t uStyle)
{
    const wchar_t* pszKind = L"Warning"; // a box without an icon of its own shows the warning
    switch (uStyle & kMbIconMask) {
    case kMbIconError:
        pszKind = L"Error";
        break;
    case kMbIconInformation:
        pszKind = L"Information";
        break;
    default:
        break;
    }
    // For example, an error box with the caption set to "Updater" is titled "Updater: Error".
    return ShowBox(m_strCaption + L": " + pszKind, pszText, uStyle);
}

int CTtyUiHost::ShowBox(const std::wstring& strTitle, const wchar_t* pszText, uint32_t uStyle)
{
    m_console.Line(L"-- " + strTitle + L" --");
    // Each line of the text on a line of its own; "\r\n" and "\n" both end a line.
    std::wstring strLine;
    // A null text prints no lines. Example: "A\r\n\nB" prints "A", an empty line, then "B"; a text
    // ending in "\n" prints no extra empty line.
    for (const wchar_t* p = pszText != nullptr ? pszText : L""; *p != L'\0'; ++p) {
        if (*p == L'\r')
            continue;
        if (*p == L'\n') {
            m_console.Line(strLine);
            strLine.clear();
        } else {
            strLine += *p;
        }
    }
    if (!strLine.empty())
        m_console.Line(strLine);

    std::wstring strPrompt;
    switch (ButtonsOf(uStyle)) {
    case EButtons::kOk:
        strPrompt = L"[O]K";
        break;
    case EButtons::kOkCancel:
        strPrompt = SecondIsDefault(uStyle) ? L"[O]K / [C]ancel (Enter: Cancel)"
                                            : L"[O]K / [C]ancel (Enter: OK)";
        break;
    case EButtons::kYesNo:
        strPrompt =
            SecondIsDefault(uStyle) ? L"[Y]es / [N]o (Enter: No)" : L"[Y]es / [N]o (Enter: Yes)";
        break;
    }
    m_console.Prompt(strPrompt + L"? ");
    // In the --yes and --no modes no key is read and the queue is not served while the box shows.
    if (m_answers != ETtyAnswers::kKeys) {
        const int nAnswer = MessageBoxAutomaticAnswer(uStyle, m_answers);
        m_console.Answer(AnswerName(nAnswer) +
                         (m_answers == ETtyAnswers::kYes ? L" (--yes)" : L" (--no)"));
        return nAnswer;
    }

    // The nested loop: the worker's messages and device changes are handled while the box
    // waits; keys go to the box.
    CEvent ev;
    // m_bInputEnded is tested first, so once input has ended every box skips straight to the
    // automatic answer below.
    while (!m_bInputEnded && NextEvent(ev, /*bOuterLoop=*/false)) {
        switch (ev.kind) {
        case CEvent::EKind::kMessage:
            DispatchMessage(ev);
            break;
        case CEvent::EKind::kDeviceChange:
            if (m_pSink != nullptr)
                m_pSink->OnDeviceChange();
            break;
        case CEvent::EKind::kKey:
            if (ev.nKey == kKeyEndOfInput) {
                // The dialog hears of the end too once the box is gone, so that it does not
                // wait for keys that never come.
                m_bInputEnded = true;
                std::lock_guard lock(m_pQueue->mutex);
                // Put back at the front instead of being handled here, so the outer loop hands it
                // to the sink before anything queued after it.
                m_pQueue->events.push_front(std::move(ev));
                break;
            }
            // A key that does not answer this box is dropped; the sink never sees it.
            if (const int nAnswer = MessageBoxAnswerForKey(uStyle, ev.nKey); nAnswer != 0) {
                m_console.Answer(AnswerName(nAnswer));
                return nAnswer;
            }
            break;
        }
    }
    // Nothing more can answer: take the answer that changes nothing.
    const int nAnswer = MessageBoxAutomaticAnswer(uStyle, ETtyAnswers::kNo);
    m_console.Answer(AnswerName(nAnswer) + L" (no input)");
    return nAnswer;
}
