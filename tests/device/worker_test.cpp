#include "device/worker.h"

#include "core/run_stop.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits, with a generous bound that only a broken worker reaches, until pred holds.
template <class Pred> bool Eventually(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A gate the test opens by hand.
class CLatch {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    void WaitOpen()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_bOpen; });
    }
    // Returns false when the stop token fired first.
    bool WaitOpen(std::stop_token token)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return WaitUnlessStopped(m_cv, lock, token, [this] { return m_bOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    bool m_bOpen = false;
};

class CFunctionWorker final : public CWorker {
public:
    explicit CFunctionWorker(std::function<uint32_t()> fn) : m_fn(std::move(fn)) {}
    ~CFunctionWorker() override { Wait(); }
    void SetPriority(int32_t nPriority) { m_nPriority = nPriority; }

private:
    uint32_t Run() override { return m_fn(); }
    std::function<uint32_t()> m_fn;
};

TEST(Worker, WaitAndTerminateWithoutThreadReturnAtOnce)
{
    CFunctionWorker worker([] { return 0u; });
    worker.Wait();
    worker.Terminate();
    worker.Wait();
    EXPECT_FALSE(worker.GetExitCode().has_value());
}

TEST(Worker, ExitCodeIsRunsResultOnceFinished)
{
    auto pLatch = std::make_shared<CLatch>();
    CFunctionWorker worker([pLatch] {
        pLatch->WaitOpen();
        return 42u;
    });
    EXPECT_NE(worker.Start(), 0);
    EXPECT_FALSE(worker.GetExitCode().has_value()); // still running
    pLatch->Open();
    ASSERT_TRUE(Eventually([&] { return worker.GetExitCode().has_value(); }));
    EXPECT_EQ(*worker.GetExitCode(), 42u);
    worker.Wait();
    EXPECT_FALSE(worker.GetExitCode().has_value()); // forgotten
}

TEST(Worker, StartReportsACreatedThreadWhateverPriorityWasAskedFor)
{
    for (const int32_t nPriority : {0, 1, -1}) {
        std::atomic<bool> bRan{false};
        CFunctionWorker worker([&bRan] {
            bRan = true;
            return 0u;
        });
        worker.SetPriority(nPriority);
        EXPECT_NE(worker.Start(), 0) << nPriority;
        worker.Wait();
        EXPECT_TRUE(bRan) << nPriority;
    }
}

// The code below the device object sees the run's token without being handed it, and a real
// sleep of a run ends when the owner terminates it instead of running its course.
TEST(Worker, TerminateReachesTheRunsStopTokenAndEndsItsSleep)
{
    auto pStarted = std::make_shared<CLatch>();
    struct CSeen {
        std::atomic<bool> bPossible{false};
        std::atomic<bool> bRequestedAfterSleep{false};
        std::atomic<bool> bDone{false};
    };
    auto pSeen = std::make_shared<CSeen>();
    auto pWorker = std::make_unique<CFunctionWorker>([pStarted, pSeen] {
        // The owner may be gone during the pause, and with it this function's captures.
        const std::shared_ptr<CLatch> pStartedHeld = pStarted;
        const std::shared_ptr<CSeen> pSeenHeld = pSeen;
        pSeenHeld->bPossible = CurrentRunStopToken().stop_possible();
        {
            CWorker::CPause pause; // lets Terminate in while the run sleeps
            pStartedHeld->Open();
            CSystemClock::Instance().Sleep(std::chrono::hours(1));
            pSeenHeld->bRequestedAfterSleep = RunStopRequested();
            pSeenHeld->bDone = true;
        }
        return 0u;
    });
    pWorker->Start();
    pStarted->WaitOpen();
    pWorker->Terminate();
    pWorker.reset();
    ASSERT_TRUE(Eventually([&] { return pSeen->bDone.load(); }));
    EXPECT_TRUE(pSeen->bPossible);
    EXPECT_TRUE(pSeen->bRequestedAfterSleep);
    EXPECT_FALSE(CurrentRunStopToken().stop_possible()) << "the owner's thread has no run";
}

TEST(Worker, StartTwiceRunsTheTwoInTurnNeverTogether)
{
    auto pRunning = std::make_shared<std::atomic<int>>(0);
    auto pOverlaps = std::make_shared<std::atomic<int>>(0);
    auto pFinished = std::make_shared<std::atomic<int>>(0);
    CFunctionWorker worker([=] {
        if (pRunning->fetch_add(1) != 0)
            pOverlaps->fetch_add(1);
        std::this_thread::sleep_for(20ms);
        pRunning->fetch_sub(1);
        return static_cast<uint32_t>(pFinished->fetch_add(1) + 1);
    });
    worker.Start();
    worker.Start();
    // The second Start returned only after the first run had ended.
    EXPECT_GE(pFinished->load(), 1);
    worker.Wait();
    EXPECT_EQ(pFinished->load(), 2);
    EXPECT_EQ(pOverlaps->load(), 0);
}

TEST(Worker, TerminatedRunStopsAtItsPauseAndTouchesNothingAfterwards)
{
    struct CShared {
        CLatch latch;
        std::atomic<bool> bPaused{false};
        std::atomic<bool> bWokeByStop{false};
        std::atomic<bool> bResumed{false};
    };
    auto pShared = std::make_shared<CShared>();

    // Run writes into its owner after the pause; the owner is freed right after Terminate, so
    // a run that went on would write into freed memory (and AddressSanitizer would say so).
    class CProgressWorker final : public CWorker {
    public:
        explicit CProgressWorker(std::shared_ptr<CShared> p) : m_pShared(std::move(p)) {}
        ~CProgressWorker() override { Wait(); }
        std::vector<int> m_steps;

    private:
        uint32_t Run() override
        {
            std::shared_ptr<CShared> pShared = m_pShared;
            m_steps.push_back(1);
            {
                CWorker::CPause pause;
                pShared->bPaused = true;
                pShared->bWokeByStop = !pShared->latch.WaitOpen(CWorker::StopToken());
            }
            pShared->bResumed = true;
            m_steps.push_back(2);
            return 0;
        }
        std::shared_ptr<CShared> m_pShared;
    };

    const uint64_t nParkedBefore = CWorker::ParkedRunCount();
    auto pWorker = std::make_unique<CProgressWorker>(pShared);
    pWorker->Start();
    ASSERT_TRUE(Eventually([&] { return pShared->bPaused.load(); }));
    pWorker->Terminate();
    pWorker.reset();

    ASSERT_TRUE(Eventually([&] { return CWorker::ParkedRunCount() > nParkedBefore; }));
    EXPECT_TRUE(pShared->bWokeByStop.load());
    EXPECT_FALSE(pShared->bResumed.load());
}

TEST(Worker, TerminateLetsTheRunFinishWhatItDoesOutsideAPause)
{
    auto pInside = std::make_shared<std::atomic<bool>>(false);
    auto pLeft = std::make_shared<std::atomic<int>>(0);
    auto pWorker = std::make_unique<CFunctionWorker>([=] {
        for (int i = 0; i < 1000; ++i) {
            pInside->store(true);
            std::this_thread::sleep_for(2ms); // a transfer on the wire
            pInside->store(false);
            pLeft->fetch_add(1);
            CWorker::CPause pause; // the progress step
        }
        return 0u;
    });
    pWorker->Start();
    ASSERT_TRUE(Eventually([&] { return pInside->load(); }));
    pWorker->Terminate();
    // Terminate returned with the run outside its work, and it never comes back to it.
    EXPECT_FALSE(pInside->load());
    const int nLeft = pLeft->load();
    pWorker.reset();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pLeft->load(), nLeft);
    EXPECT_FALSE(pInside->load());
}

TEST(Worker, AfterTerminateWaitStartAndDestructorDoNotWaitForTheAbandonedRun)
{
    // The first run pauses in a wait that ignores its stop token: only the test ends it.
    auto pLatch = std::make_shared<CLatch>();
    auto pPaused = std::make_shared<std::atomic<bool>>(false);
    auto pRuns = std::make_shared<std::atomic<int>>(0);
    const uint64_t nParkedBefore = CWorker::ParkedRunCount();
    {
        CFunctionWorker worker([=] {
            if (pRuns->fetch_add(1) == 0) {
                // While paused the run may touch only what it holds itself: the captures
                // belong to the owner.
                std::shared_ptr<CLatch> pOwnLatch = pLatch;
                std::shared_ptr<std::atomic<bool>> pOwnPaused = pPaused;
                CWorker::CPause pause;
                pOwnPaused->store(true);
                pOwnLatch->WaitOpen();
            }
            return 7u;
        });
        worker.Start();
        ASSERT_TRUE(Eventually([&] { return pPaused->load(); }));
        worker.Terminate();
        EXPECT_FALSE(worker.GetExitCode().has_value());
        worker.Wait();

        // A fresh run starts while the abandoned one still hangs.
        EXPECT_NE(worker.Start(), 0);
        worker.Wait();
        EXPECT_EQ(pRuns->load(), 2);
        worker.Start();
        worker.Terminate();
    } // destructor
    EXPECT_EQ(CWorker::ParkedRunCount(), nParkedBefore);
    pLatch->Open();
    EXPECT_TRUE(Eventually([&] { return CWorker::ParkedRunCount() == nParkedBefore + 1; }));
}

TEST(Worker, TerminateRightAfterStartNeverLeavesARunHalfDone)
{
    for (int i = 0; i < 50; ++i) {
        auto pBegun = std::make_shared<std::atomic<int>>(0);
        auto pEnded = std::make_shared<std::atomic<int>>(0);
        auto pWorker = std::make_unique<CFunctionWorker>([=] {
            pBegun->fetch_add(1);
            std::this_thread::sleep_for(100us);
            pEnded->fetch_add(1);
            return 0u;
        });
        pWorker->Start();
        pWorker->Terminate();
        EXPECT_EQ(pBegun->load(), pEnded->load());
        pWorker.reset();
    }
}

TEST(Worker, OutsideAWorkerThePauseIsEmptyAndTheTokenNeverFires)
{
    EXPECT_FALSE(CWorker::StopToken().stop_possible());
    EXPECT_FALSE(CWorker::StopRequested());
    CWorker::CPause pause;
}

} // namespace
