#include "core/run_stop.h"
#include "platform/ui_message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using EKind = CUiMessageQueue::CEvent::EKind;
using ETake = CUiMessageQueue::ETake;

class CCountingWindow final : public INotifyWindow {
public:
    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t /*lParam*/) override
    {
        m_handled.push_back(uMsg);
        return static_cast<intptr_t>(wParam) + 1;
    }
    std::vector<uint32_t> m_handled; // UI thread only
};

// Spins until the worker's message is queued: the tests below act while a sender waits.
void WaitUntilQueued(const CUiMessageQueue& queue, size_t nCount)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (queue.QueuedCount() < nCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(queue.QueuedCount(), nCount);
}

TEST(UiMessageQueue, SendOfAnAbandonedRunIsTakenBackAndNeverHandled)
{
    CUiMessageQueue queue;
    CCountingWindow window;
    std::stop_source stop;
    std::atomic<intptr_t> nResult{-1};
    std::thread worker([&] {
        const CRunStopScope scope(stop.get_token());
        nResult = queue.Send(&window, 0x8001, 41, 0);
    });
    WaitUntilQueued(queue, 1);
    stop.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (nResult.load() == -1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const bool bReleasedByStop = nResult.load() != -1;
    if (!bReleasedByStop)
        queue.Shutdown(); // so that the test ends rather than hangs
    worker.join();
    ASSERT_TRUE(bReleasedByStop) << "the sender waited on after its run was abandoned";

    EXPECT_EQ(nResult.load(), 0);
    EXPECT_EQ(queue.QueuedCount(), 0u) << "the message speaks of an owner that let go";
    CUiMessageQueue::CEvent ev;
    EXPECT_EQ(queue.Take(ev, false), ETake::kEmpty);
    EXPECT_TRUE(window.m_handled.empty());
    // The queue itself goes on: a later send of a live run is handled.
    std::thread live([&] { nResult = queue.Send(&window, 0x8001, 1, 0); });
    WaitUntilQueued(queue, 1);
    ASSERT_EQ(queue.Take(ev, false), ETake::kEvent);
    queue.Dispatch(ev);
    live.join();
    EXPECT_EQ(nResult.load(), 2);
}

TEST(UiMessageQueue, ShutdownReleasesWaitingSendersAndRefusesWhatComesLater)
{
    CUiMessageQueue queue;
    CCountingWindow window;
    std::atomic<intptr_t> nWaiting{-1};
    std::thread worker([&] { nWaiting = queue.Send(&window, 0x8001, 5, 0); });
    WaitUntilQueued(queue, 1);
    queue.Shutdown();
    worker.join();
    EXPECT_EQ(nWaiting.load(), 0);
    EXPECT_TRUE(queue.HasEnded());

    intptr_t nLater = -1;
    bool bPosted = true;
    std::thread late([&] {
        nLater = queue.Send(&window, 0x8001, 5, 0);
        bPosted = queue.Post(&window, 0x8002, 0, 1);
        queue.PostInput(EKind::kKey, 'o');
        queue.PostInputs({{EKind::kKey, 'o'}, {EKind::kDeviceChange, 0}});
    });
    late.join();
    EXPECT_EQ(nLater, 0);
    EXPECT_FALSE(bPosted);
    EXPECT_EQ(queue.QueuedCount(), 0u);
    EXPECT_EQ(queue.Send(&window, 0x8001, 5, 0), 0) << "not even the UI thread's own call";
    EXPECT_TRUE(window.m_handled.empty());
}

// The keys of one read of the terminal come as one: the UI thread, however it is woken, sees
// none of them or all of them, so a burst of changes typed at once is never split by a late
// reader.
TEST(UiMessageQueue, InputsPostedTogetherAreSeenTogether)
{
    CUiMessageQueue queue;
    const std::vector<std::pair<EKind, int>> burst(10, {EKind::kDeviceChange, 0});
    for (int nRound = 0; nRound < 200; ++nRound) {
        std::thread reader([&] { queue.PostInputs(burst); });
        queue.Wait(/*bWakeAtQuit=*/false);
        EXPECT_EQ(queue.QueuedCount(), burst.size()) << "round " << nRound;
        reader.join();
        CUiMessageQueue::CEvent ev;
        size_t nTaken = 0;
        while (queue.Take(ev, /*bStopAtQuit=*/false) == CUiMessageQueue::ETake::kEvent) {
            EXPECT_EQ(ev.kind, EKind::kDeviceChange);
            ++nTaken;
        }
        EXPECT_EQ(nTaken, burst.size());
    }
}

TEST(UiMessageQueue, UiThreadSendsAreCallsAndMessagesWithoutAWindowGoNowhere)
{
    CUiMessageQueue queue;
    CCountingWindow window;
    EXPECT_EQ(queue.Send(&window, 0x8001, 9, 0), 10);
    EXPECT_EQ(window.m_handled.size(), 1u);
    EXPECT_EQ(queue.QueuedCount(), 0u);

    EXPECT_EQ(queue.Send(nullptr, 0x8001, 9, 0), 0);
    EXPECT_FALSE(queue.Post(nullptr, 0x8002, 0, 1));
    intptr_t nFromWorker = -1;
    std::thread worker([&] { nFromWorker = queue.Send(nullptr, 0x8001, 9, 0); });
    worker.join();
    EXPECT_EQ(nFromWorker, 0) << "a send to no window must not wait";
    EXPECT_EQ(queue.QueuedCount(), 0u);
}

TEST(UiMessageQueue, QuitAndEndStopOnlyTheLoopsThatWatchForThem)
{
    CUiMessageQueue queue;
    CCountingWindow window;
    ASSERT_TRUE(queue.Post(&window, 0x8002, 0, 1));
    queue.PostInput(EKind::kKey, 'x');
    queue.RequestEnd(7);
    queue.RequestEnd(8);
    EXPECT_EQ(queue.EndResult(), 7) << "the first end counts";

    CUiMessageQueue::CEvent ev;
    EXPECT_EQ(queue.Take(ev, /*bStopAtQuit=*/true), ETake::kStopped);
    EXPECT_TRUE(queue.Wait(/*bWakeAtQuit=*/true, 0ms));
    // A box's nested loop goes on serving the queue, in order.
    ASSERT_EQ(queue.Take(ev, false), ETake::kEvent);
    EXPECT_EQ(ev.kind, EKind::kMessage);
    ASSERT_EQ(queue.Take(ev, false), ETake::kEvent);
    EXPECT_EQ(ev.kind, EKind::kKey);
    // What a loop puts back is taken first.
    queue.PostInput(EKind::kDeviceChange, 0);
    queue.PutBack(ev);
    ASSERT_EQ(queue.Take(ev, false), ETake::kEvent);
    EXPECT_EQ(ev.nKey, 'x');
    ASSERT_EQ(queue.Take(ev, false), ETake::kEvent);
    EXPECT_EQ(ev.kind, EKind::kDeviceChange);
    EXPECT_EQ(queue.Take(ev, false), ETake::kEmpty);
    EXPECT_FALSE(queue.Wait(/*bWakeAtQuit=*/false, 20ms)) << "nothing came";

    queue.PostQuit();
    EXPECT_EQ(queue.EndResult(), std::nullopt) << "a quit ends the loop with 0";
    queue.Shutdown();
    EXPECT_EQ(queue.Take(ev, false), ETake::kStopped);
    EXPECT_TRUE(queue.Wait(false)) << "a shut queue never waits";
}

// A UI thread that waits in the system's loop rather than in Wait learns of each change through
// the wake-up, which comes once the change is made: woken by a worker's send, it finds the
// message queued.
TEST(UiMessageQueue, TheWakeUpFollowsEveryChangeTheUiThreadWaitsFor)
{
    std::atomic<int> nWakes{0};
    CUiMessageQueue queue([&] { ++nWakes; });
    CCountingWindow window;

    intptr_t nSent = -1;
    std::thread worker([&] { nSent = queue.Send(&window, 0x8001, 4, 0); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (nWakes.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(nWakes.load(), 1);
    CUiMessageQueue::CEvent ev;
    ASSERT_EQ(queue.Take(ev, false), ETake::kEvent);
    queue.Dispatch(ev);
    worker.join();
    EXPECT_EQ(nSent, 5);
    EXPECT_EQ(nWakes.load(), 1) << "taking and handling change nothing a loop waits for";

    struct CCase {
        const char* pszChange;
        std::function<void()> change;
    };
    const CCase cases[] = {
        {"post", [&] { queue.Post(&window, 0x8002, 0, 1); }},
        {"input", [&] { queue.PostInput(EKind::kDeviceChange, 0); }},
        {"put back", [&] { queue.PutBack(ev); }},
        {"end", [&] { queue.RequestEnd(2); }},
        {"quit", [&] { queue.PostQuit(); }},
        {"shutdown", [&] { queue.Shutdown(); }},
    };
    for (const CCase& c : cases) {
        const int nBefore = nWakes.load();
        c.change();
        EXPECT_EQ(nWakes.load(), nBefore + 1) << c.pszChange;
    }
    // Once shut down, nothing is queued and nobody is woken.
    const int nAfter = nWakes.load();
    EXPECT_FALSE(queue.Post(&window, 0x8002, 0, 1));
    EXPECT_EQ(queue.Send(&window, 0x8001, 4, 0), 0);
    EXPECT_EQ(nWakes.load(), nAfter);
}

} // namespace
