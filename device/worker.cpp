#include "device/worker.h"

#include "core/run_stop.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <system_error>

// What one run shares with its owner. The run keeps its own reference, so an abandoned run can
// still reach it after the owner has let go.
struct CWorkerRun {
    std::mutex gate;         // held by the run whenever it is not paused
    bool bAbandoned = false; // guarded by gate
    bool bPaused = false;    // touched by the run's own thread only
    std::stop_source stop;
    std::atomic<bool> bFinished{false};
    std::atomic<uint32_t> nExitCode{0};
};

namespace {

constexpr uint32_t kTerminatedExitCode = 1;

thread_local CWorkerRun* t_pRun = nullptr;
std::atomic<uint64_t> s_nParkedRuns{0};

[[noreturn]] void Park()
{
    s_nParkedRuns.fetch_add(1);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(24));
}

} // namespace

CWorker::CWorker() = default;

CWorker::~CWorker()
{
    CWorker::Wait();
}

int CWorker::Start()
{
    Wait();
    std::shared_ptr<CWorkerRun> pRun;
    try {
        pRun = std::make_shared<CWorkerRun>();
        m_hThread = std::thread(&CWorker::ThreadEntry, this, pRun);
    } catch (const std::system_error&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_pRun = std::move(pRun);
    // The thread exists and runs: a caller that took a zero for "no thread" would report an
    // update as failed while it is running. std::thread starts at normal priority and offers
    // no portable way to change it, so m_nPriority stays a wish.
    return 1;
}

void CWorker::Wait()
{
    if (!m_hThread.joinable())
        return;
    // A run cannot wait for itself; it is let go instead of deadlocking.
    if (m_hThread.get_id() == std::this_thread::get_id())
        m_hThread.detach();
    else
        m_hThread.join();
    m_pRun.reset();
}

void CWorker::Terminate()
{
    if (!m_hThread.joinable())
        return;
    // Waits that watch the token end first, so the run reaches its next pause quickly.
    m_pRun->stop.request_stop();
    if (m_hThread.get_id() == std::this_thread::get_id()) {
        m_pRun->bAbandoned = true; // the caller is the run and holds the gate
    } else {
        std::lock_guard<std::mutex> lock(m_pRun->gate);
        m_pRun->bAbandoned = true;
    }
    m_hThread.detach();
    m_pRun.reset();
}

std::optional<uint32_t> CWorker::GetExitCode() const
{
    if (!m_hThread.joinable() || !m_pRun || !m_pRun->bFinished.load())
        return std::nullopt;
    return m_pRun->nExitCode.load();
}

void CWorker::ThreadEntry(CWorker* pWorker, std::shared_ptr<CWorkerRun> pRun)
{
    // The gate is taken before Run is even looked up in the object, so an owner that
    // terminated the run before it began may free the object at once.
    std::unique_lock<std::mutex> lock(pRun->gate);
    uint32_t nExitCode = kTerminatedExitCode;
    if (!pRun->bAbandoned) {
        // The layers below the device object see the run's token too: their device calls
        // and sleeps end as soon as the owner terminates the run.
        const CRunStopScope scope(pRun->stop.get_token());
        t_pRun = pRun.get();
        nExitCode = pWorker->Run();
        t_pRun = nullptr;
    }
    pRun->nExitCode.store(nExitCode);
    pRun->bFinished.store(true);
}

CWorker::CPause::CPause() : m_pRun(nullptr)
{
    // A pause inside a pause changes nothing: the gate is open already.
    if (t_pRun == nullptr || t_pRun->bPaused)
        return;
    m_pRun = t_pRun;
    m_pRun->bPaused = true;
    m_pRun->gate.unlock();
}

CWorker::CPause::~CPause()
{
    if (m_pRun == nullptr)
        return;
    // Only Terminate asks a run to stop, so a requested stop means the owner is letting go:
    // the run does not even take the gate back, which Terminate is about to claim.
    if (m_pRun->stop.stop_requested())
        Park();
    m_pRun->gate.lock();
    m_pRun->bPaused = false;
    if (m_pRun->bAbandoned) {
        // The owner has let go and may have freed everything this run would touch next.
        m_pRun->gate.unlock();
        Park();
    }
}

std::stop_token CWorker::StopToken()
{
    return t_pRun != nullptr ? t_pRun->stop.get_token() : std::stop_token();
}

uint64_t CWorker::ParkedRunCount()
{
    return s_nParkedRuns.load();
}
