#pragma once

#include <stop_token>

// The stop token of the abortable run on the calling thread. The update's worker installs its
// run's token for the whole run; the code that talks to the display below it (the MPSSE link,
// the FX3 writer, the clock's sleeps) looks at it before every call on the device, so that a
// stopped run leaves the device alone at once instead of finishing its block. On a thread
// without such a run the token never fires.
namespace run_stop_detail {
// A function-local thread_local rather than an inline variable: mingw-w64's GCC emits the TLS
// init function of an inline thread_local in every object that uses it, and the link fails.
inline std::stop_token& Token()
{
    static thread_local std::stop_token token;
    return token;
}
} // namespace run_stop_detail

inline std::stop_token CurrentRunStopToken()
{
    return run_stop_detail::Token();
}

inline bool RunStopRequested()
{
    return run_stop_detail::Token().stop_requested();
}

// Installs a run's token on the calling thread for the scope's lifetime.
class CRunStopScope {
public:
    explicit CRunStopScope(std::stop_token token) : m_previous(run_stop_detail::Token())
    {
        run_stop_detail::Token() = std::move(token);
    }
    ~CRunStopScope() { run_stop_detail::Token() = std::move(m_previous); }
    CRunStopScope(const CRunStopScope&) = delete;
    CRunStopScope& operator=(const CRunStopScope&) = delete;

private:
    std::stop_token m_previous;
};
