#include "core/run_stop.h"

std::stop_token& run_stop_detail::ThreadToken()
{
    thread_local std::stop_token t_token;
    return t_token;
}
