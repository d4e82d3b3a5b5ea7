#include "core/run_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

TEST(RunStop, ScopesNestAndEachGivesTheTokenBackAsItEnds)
{
    std::stop_source outer;
    std::stop_source inner;
    inner.request_stop();
    EXPECT_FALSE(RunStopRequested()) << "a thread without a run is never stopped";
    EXPECT_FALSE(CurrentRunStopToken().stop_possible());
    {
        const CRunStopScope outerScope(outer.get_token());
        EXPECT_FALSE(RunStopRequested());
        {
            const CRunStopScope innerScope(inner.get_token());
            EXPECT_TRUE(RunStopRequested());
            EXPECT_TRUE(CurrentRunStopToken().stop_requested());
        }
        EXPECT_FALSE(RunStopRequested());
        outer.request_stop();
        EXPECT_TRUE(RunStopRequested()) << "the token is the run's, not a copy of its state";
    }
    EXPECT_FALSE(RunStopRequested());
    EXPECT_FALSE(CurrentRunStopToken().stop_possible());
}

// The worker's thread ends after every update, and the threads that send to the UI end too.
// Each has looked at the run's token; each must end without harm to the heap it shares with the
// rest of the process, while the rest of the process goes on using it (a thread-local token with
// a destructor was destroyed after the run-time had freed the thread's storage, and now and then
// that broke the heap of the Windows program).
TEST(RunStop, ThreadsThatLookedAtATokenEndCleanlyWhileOthersUseTheHeap)
{
    std::stop_source source;
    std::atomic<bool> bAnyStopped{false};
    std::vector<std::unique_ptr<int>> kept;
    for (int nRound = 0; nRound < 200; ++nRound) {
        std::vector<std::thread> threads;
        for (int nThread = 0; nThread < 4; ++nThread) {
            threads.emplace_back([&, nThread] {
                std::vector<std::unique_ptr<int>> local;
                for (int i = 0; i < 8; ++i)
                    local.push_back(std::make_unique<int>(i));
                if (nThread % 2 == 0) {
                    const CRunStopScope scope(source.get_token());
                    bAnyStopped = bAnyStopped || RunStopRequested();
                } else {
                    bAnyStopped = bAnyStopped || CurrentRunStopToken().stop_requested();
                }
            });
        }
        // The heap is in use here while the threads end.
        for (int i = 0; i < 64; ++i)
            kept.push_back(std::make_unique<int>(i));
        kept.erase(kept.begin(), kept.begin() + 48);
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_FALSE(bAnyStopped);
    EXPECT_EQ(kept.size(), 200u * 16u);
    source.request_stop();
    std::thread last([&] {
        const CRunStopScope scope(source.get_token());
        EXPECT_TRUE(RunStopRequested());
    });
    last.join();
}

} // namespace
