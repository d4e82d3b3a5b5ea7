#include "core/run_stop.h"

const std::stop_token*& run_stop_detail::ThreadToken()
{
    // A plain pointer: mingw-w64's run-time frees a thread's TLS block before it runs the
    // destructors of that thread's thread_local objects, so a thread_local with a destructor
    // (a stop_token) is destroyed in freed memory as the thread ends, and now and then that
    // corrupts the heap. The token itself lives in the scope that installed it.
    thread_local const std::stop_token* t_pToken = nullptr;
    return t_pToken;
}
