#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <stop_token>

// The stop token of the abortable run on the calling thread. The update's worker installs its
// run's token for the whole run; the code that talks to the display below it (the MPSSE link,
// the FX3 writer, the clock's sleeps) looks at it before every call on the device, so that a
// stopped run leaves the device alone at once instead of finishing its block. On a thread
// without such a run the token never fires.
namespace run_stop_detail {
// The calling thread's slot: the token of the innermost CRunStopScope on it, or none. Defined
// in one translation unit: an inline thread_local variable gets a TLS initialiser in every
// object that uses it, which the Windows linker refuses.
const std::stop_token*& ThreadToken();
} // namespace run_stop_detail

inline std::stop_token CurrentRunStopToken()
{
    const std::stop_token* pToken = run_stop_detail::ThreadToken();
    return pToken != nullptr ? *pToken : std::stop_token{};
}

inline bool RunStopRequested()
{
    const std::stop_token* pToken = run_stop_detail::ThreadToken();
    return pToken != nullptr && pToken->stop_requested();
}

// Installs a run's token on the calling thread for the scope's lifetime; the scope keeps the
// token, the thread only points at it.
class CRunStopScope {
public:
    explicit CRunStopScope(std::stop_token token)
        : m_token(std::move(token)), m_pPrevious(run_stop_detail::ThreadToken())
    {
        run_stop_detail::ThreadToken() = &m_token;
    }
    ~CRunStopScope() { run_stop_detail::ThreadToken() = m_pPrevious; }
    CRunStopScope(const CRunStopScope&) = delete;
    CRunStopScope& operator=(const CRunStopScope&) = delete;

private:
    const std::stop_token m_token;
    const std::stop_token* m_pPrevious;
};

// How often a wait that a run's stop ends looks at the stop token. Such waits never register a
// std::stop_callback (nor use condition_variable_any's stop-token waits, which do): with
// mingw-w64's run-time under Wine a callback that runs on the stopping thread while its
// registrant removes it can lose the hand-over, and the registrant then waits for ever. An
// atomic look at the token every slice costs nothing and bounds how late an abort is seen.
inline constexpr std::chrono::milliseconds kRunStopPollSlice{2};

// Waits on cv (notified as usual by whoever changes what pred reads) until pred holds, stop is
// requested or deadline passes; returns pred() at the end, so false means stopped or timed out.
template <class Lock, class Predicate>
bool WaitUnlessStopped(std::condition_variable_any& cv, Lock& lock, const std::stop_token& stop,
                       std::chrono::steady_clock::time_point deadline, Predicate pred)
{
    while (!pred()) {
        if (stop.stop_requested())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const std::chrono::steady_clock::duration slice = kRunStopPollSlice;
        cv.wait_for(lock, std::min(deadline - now, slice));
    }
    return true;
}

// The same without a deadline.
template <class Lock, class Predicate>
bool WaitUnlessStopped(std::condition_variable_any& cv, Lock& lock, const std::stop_token& stop,
                       Predicate pred)
{
    return WaitUnlessStopped(cv, lock, stop, std::chrono::steady_clock::time_point::max(), pred);
}
