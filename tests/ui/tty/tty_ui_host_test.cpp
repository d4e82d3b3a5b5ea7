/*
 * Tests CTtyUiHost, which runs the UI thread's loop for a text terminal. Workers post or send
 * messages to notify windows, and a send blocks until the UI thread has handled it or the loop has
 * ended. Message boxes read queued keys while still serving those messages, and script modes
 * answer boxes without keys. CRecordingWindow records each message and flags any handled off the
 * UI thread; its m_onMessage hook lets a test post a quit or a key from inside a handling.
 */
#include "ui/tty/tty_console.h"
#include "ui/tty/tty_ui_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kMsgProgress = 0x8001;
constexpr uint32_t kMsgResult = 0x8002;

// A window of the UI thread that records what reached it and on which thread.
class CRecordingWindow final : public INotifyWindow {
public:
    explicit CRecordingWindow(std::thread::id uiThread) : m_uiThread(uiThread) {}

    intptr_t HandleMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam) override
    {
        // The thread compared is the one given at construction, which the fixture makes the test's
        // own thread, where RunLoop and the boxes run.
        if (std::this_thread::get_id() != m_uiThread)
            m_bWrongThread = true;
        m_messages.push_back({uMsg, wParam, lParam});
        m_nHandled.fetch_add(1);
        if (m_onMessage)
            m_onMessage(uMsg);
        // Returning twice wParam lets a test tell which handling gave a send its result, e.g. 21
        // gives 42.
        return static_cast<intptr_t>(wParam) * 2;
    }

    struct CMessage {
        uint32_t uMsg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<CMessage> m_messages; // UI thread only
    std::atomic<int> m_nHandled{0};
    bool m_bWrongThread = false;
    std::function<void(uint32_t)> m_onMessage;

private:
    std::thread::id m_uiThread;
};

class TtyUiHostTest : public ::testing::Test {
protected:
    std::ostringstream m_out;
    CTtyConsole m_console{m_out, false};
    CTtyUiHost m_host{m_console, ETtyAnswers::kKeys};
    CRecordingWindow m_window{std::this_thread::get_id()};
};

TEST_F(TtyUiHostTest, SendFromWorkerReturnsOnlyAfterTheUiThreadHandledIt)
{
    std::atomic<int> nHandledWhenReturned{-1};
    intptr_t nResult = 0;
    std::thread worker([&] {
        nResult = m_host.SendToUi(&m_window, kMsgProgress, 21, 0);
        // This is read right after SendToUi returns; a count of 1 proves the handler had finished
        // before the send came back.
        nHandledWhenReturned = m_window.m_nHandled.load();
        m_host.PostQuit(0);
    });
    EXPECT_EQ(m_host.RunLoop(), 0);
    worker.join();

    EXPECT_EQ(nResult, 42);
    EXPECT_EQ(nHandledWhenReturned.load(), 1);
    EXPECT_FALSE(m_window.m_bWrongThread);
}

TEST_F(TtyUiHostTest, PostsAndSendsAreHandledInTheOrderTheyWereQueued)
{
    std::thread worker([&] {
        for (uintptr_t n = 1; n <= 50; ++n) {
            // Every fifth message is sent and the rest posted; wParam reading 1..50 in order shows
            // that sends do not overtake earlier posts.
            if (n % 5 == 0)
                m_host.SendToUi(&m_window, kMsgProgress, n, 0);
            else
                EXPECT_TRUE(m_host.PostToUi(&m_window, kMsgProgress, n, 0));
        }
        m_host.PostToUi(&m_window, kMsgResult, 0, 1);
    });
    // The result message comes last, so quitting on it ends the loop only after all 51 are
    // handled.
    m_window.m_onMessage = [&](uint32_t uMsg) {
        if (uMsg == kMsgResult)
            m_host.PostQuit(0);
    };
    m_host.RunLoop();
    worker.join();

    ASSERT_EQ(m_window.m_messages.size(), 51u);
    for (uintptr_t n = 1; n <= 50; ++n)
        EXPECT_EQ(m_window.m_messages[n - 1].wParam, n);
    EXPECT_EQ(m_window.m_messages.back().uMsg, kMsgResult);
    EXPECT_EQ(m_window.m_messages.back().lParam, 1);
}

TEST_F(TtyUiHostTest, BoxWaitingForItsAnswerStillServesTheWorkersSends)
{
    std::atomic<bool> bAnswered{false};
    std::thread worker([&] {
        for (uintptr_t n = 1; n <= 3; ++n)
            m_host.SendToUi(&m_window, kMsgProgress, n, 0);
        // Only after the three sends were handled does the user answer.
        m_host.PostKey('o');
    });
    // The box waits on the UI thread, so unless it dispatches the queued sends while waiting, the
    // worker never reaches PostKey and neither side returns.
    const int nAnswer = m_host.ShowMessageBox(L"Waiting", kMbOk | kMbIconWarning);
    bAnswered = true;
    worker.join();

    EXPECT_EQ(nAnswer, kIdOk);
    EXPECT_EQ(m_window.m_messages.size(), 3u);
    EXPECT_FALSE(m_window.m_bWrongThread);
}

TEST_F(TtyUiHostTest, KeysThatDoNotAnswerTheBoxAreIgnored)
{
    m_host.PostKey('x');
    // 'x' answers no box and 'o' no Yes/No box, so both are skipped and 'n' answers.
    m_host.PostKey('o'); // OK is no answer of a Yes/No box
    m_host.PostKey('n');
    EXPECT_EQ(m_host.ShowMessageBox(L"Question?", kMbYesNo | kMbIconError), kIdNo);
}

TEST_F(TtyUiHostTest, BoxShowsCaptionKindTextLinesButtonsAndAnswer)
{
    m_host.SetCaption(L"vqd-display-fw-updater");
    m_host.PostKey(kKeyEnter);
    // Enter takes the default, which kMbDefButton2 makes Cancel; the CR LF splits the text into
    // two lines, and the button line echoes the answer.
    EXPECT_EQ(m_host.ShowMessageBox(L"Press OK.\r\nPlease wait.",
                                    kMbOkCancel | kMbIconInformation | kMbDefButton2),
              kIdCancel);
    EXPECT_EQ(m_out.str(), "-- vqd-display-fw-updater: Information --\n"
                           "Press OK.\n"
                           "Please wait.\n"
                           "[O]K / [C]ancel (Enter: Cancel)? Cancel\n");
}

TEST_F(TtyUiHostTest, QuitEndsTheLoopAndReleasesASenderWhoseMessageWasNotHandled)
{
    // The first handling already posts the quit.
    m_window.m_onMessage = [&](uint32_t) { m_host.PostQuit(0); };
    intptr_t nSecond = -1;
    std::thread worker([&] {
        m_host.SendToUi(&m_window, kMsgProgress, 1, 0);
        // The loop stops at the quit: this one is never handled, and the sender goes on.
        nSecond = m_host.SendToUi(&m_window, kMsgProgress, 2, 0);
    });
    EXPECT_EQ(m_host.RunLoop(), 0);
    worker.join();

    EXPECT_EQ(nSecond, 0);
    EXPECT_EQ(m_window.m_messages.size(), 1u);
    EXPECT_TRUE(m_host.HasEnded());
}

TEST_F(TtyUiHostTest, AfterTheLoopEndedSendAndPostReturnAtOnce)
{
    m_host.EndLoop(kIdCancel);
    EXPECT_EQ(m_host.RunLoop(), kIdCancel);

    intptr_t nSent = -1;
    bool bPosted = true;
    std::thread worker([&] {
        // With the loop over, a send returns 0 without blocking, a post reports false, and nothing
        // reaches the window.
        nSent = m_host.SendToUi(&m_window, kMsgProgress, 7, 0);
        bPosted = m_host.PostToUi(&m_window, kMsgResult, 0, 1);
    });
    worker.join();
    EXPECT_EQ(nSent, 0);
    EXPECT_FALSE(bPosted);
    EXPECT_TRUE(m_window.m_messages.empty());
}

TEST_F(TtyUiHostTest, QuitPostedWhileABoxWaitsEndsTheLoopOnlyAfterTheBox)
{
    // The handling that posts the quit also answers the box, so the box returns kIdOk, the quit
    // stays pending, and the next RunLoop returns 0 from it.
    m_window.m_onMessage = [&](uint32_t) {
        m_host.PostQuit(0);
        m_host.PostKey('o');
    };
    std::thread worker([&] { m_host.SendToUi(&m_window, kMsgProgress, 1, 0); });
    EXPECT_EQ(m_host.ShowMessageBox(L"Box", kMbOk), kIdOk);
    worker.join();
    EXPECT_TRUE(m_host.IsQuitPosted());
    EXPECT_EQ(m_host.RunLoop(), 0);
}

TEST_F(TtyUiHostTest, SendFromTheUiThreadIsHandledAtOnce)
{
    // On the UI thread a send calls the handler directly instead of queueing, so 5 returns 10.
    EXPECT_EQ(m_host.SendToUi(&m_window, kMsgProgress, 5, 0), 10);
    EXPECT_EQ(m_window.m_messages.size(), 1u);
}

TEST_F(TtyUiHostTest, EndOfInputAnswersTheWaitingBoxAndLaterOnesWithTheHarmlessAnswer)
{
    // End of input picks the answer that changes nothing: No, Cancel, or OK where it is the only
    // button, for this box and the ones after it.
    m_host.PostKey(kKeyEndOfInput);
    EXPECT_EQ(m_host.ShowMessageBox(L"Update?", kMbYesNo), kIdNo);
    EXPECT_EQ(m_host.ShowMessageBox(L"Start?", kMbOkCancel), kIdCancel);
    EXPECT_EQ(m_host.ShowMessageBox(L"Done.", kMbOk), kIdOk);
}

TEST_F(TtyUiHostTest, ManySendsFromAWorkerRaceCleanlyWithTheEndOfTheLoop)
{
    std::atomic<bool> bStop{false};
    // Sends race the quit; the join below hangs unless a send blocked at the loop's end is
    // released.
    std::thread worker([&] {
        uintptr_t n = 0;
        // Keeps sending until the loop has ended; every send returns.
        while (!bStop)
            m_host.SendToUi(&m_window, kMsgProgress, ++n, 0);
    });
    m_window.m_onMessage = [&](uint32_t) {
        // The quit comes at exactly the 200th handling, and later sends are never handled, so the
        // count stays 200.
        if (m_window.m_nHandled.load() == 200)
            m_host.PostQuit(0);
    };
    m_host.RunLoop();
    bStop = true;
    worker.join();
    EXPECT_EQ(m_window.m_messages.size(), 200u);
}

TEST(TtyUiHostLifetime, SendersReleasedByTheLoopsEndMayReturnAfterTheHostIsGone)
{
    for (int nRound = 0; nRound < 50; ++nRound) {
        std::ostringstream out;
        CTtyConsole console(out, false);
        auto pHost = std::make_unique<CTtyUiHost>(console, ETtyAnswers::kKeys);
        CTtyUiHost* pRaw = pHost.get();
        CRecordingWindow window(std::this_thread::get_id());
        std::atomic<bool> bFirstHandling{false};
        // The host is destroyed right after RunLoop, before the threads are joined, so the
        // released second send must still return 0 once the host is gone; fifty rounds widen that
        // race.
        window.m_onMessage = [&](uint32_t) {
            bFirstHandling = true;
            // The second sender is waiting inside its send when the loop ends.
            while (pRaw->QueuedCount() == 0)
                std::this_thread::yield();
            pRaw->PostQuit(0);
        };
        intptr_t nFirst = -1;
        intptr_t nSecond = -1;
        std::thread first([&] { nFirst = pRaw->SendToUi(&window, kMsgProgress, 1, 0); });
        std::thread second([&] {
            while (!bFirstHandling)
                std::this_thread::yield();
            nSecond = pRaw->SendToUi(&window, kMsgProgress, 2, 0);
        });
        pHost->RunLoop();
        pHost.reset();
        first.join();
        second.join();
        EXPECT_EQ(nFirst, 2);
        EXPECT_EQ(nSecond, 0);
        EXPECT_EQ(window.m_messages.size(), 1u);
    }
}

struct CKeyCase {
    uint32_t uStyle;
    int nKey;
    int nAnswer;
};

TEST(MessageBoxKeys, EachButtonSetTakesItsOwnKeysAndEnterTakesTheDefault)
{
    // An OK-only box takes Escape as OK, and a key of another button set answers nothing (0); a
    // Yes/No box ignores Escape but takes interrupt as No.
    const CKeyCase cases[] = {
        {kMbOk, 'o', kIdOk},
        {kMbOk, kKeyEnter, kIdOk},
        {kMbOk, kKeyEscape, kIdOk},
        {kMbOk, 'y', 0},
        {kMbOkCancel, 'O', kIdOk},
        {kMbOkCancel, 'c', kIdCancel},
        {kMbOkCancel, kKeyEscape, kIdCancel},
        {kMbOkCancel, kKeyInterrupt, kIdCancel},
        {kMbOkCancel, kKeyEnter, kIdOk},
        {kMbOkCancel | kMbDefButton2, kKeyEnter, kIdCancel},
        {kMbOkCancel, 'n', 0},
        {kMbYesNo, 'y', kIdYes},
        {kMbYesNo, 'N', kIdNo},
        {kMbYesNo, kKeyEnter, kIdYes},
        {kMbYesNo | kMbDefButton2, kKeyEnter, kIdNo},
        {kMbYesNo, kKeyEscape, 0},
        {kMbYesNo, kKeyInterrupt, kIdNo},
    };
    for (const CKeyCase& c : cases)
        EXPECT_EQ(MessageBoxAnswerForKey(c.uStyle, c.nKey), c.nAnswer)
            << "style " << c.uStyle << " key " << c.nKey;
}

TEST(MessageBoxKeys, ScriptModesAnswerEveryButtonSet)
{
    EXPECT_EQ(MessageBoxAutomaticAnswer(kMbOk | kMbIconError, ETtyAnswers::kYes), kIdOk);
    EXPECT_EQ(MessageBoxAutomaticAnswer(kMbOk | kMbIconError, ETtyAnswers::kNo), kIdOk);
    // Raw style values: in yes mode each set gets its affirmative button, and in no mode its
    // negative one, or OK where it is the only button.
    EXPECT_EQ(MessageBoxAutomaticAnswer(0x141, ETtyAnswers::kYes), kIdOk);
    EXPECT_EQ(MessageBoxAutomaticAnswer(0x141, ETtyAnswers::kNo), kIdCancel);
    EXPECT_EQ(MessageBoxAutomaticAnswer(0x14, ETtyAnswers::kYes), kIdYes);
    EXPECT_EQ(MessageBoxAutomaticAnswer(0x14, ETtyAnswers::kNo), kIdNo);
}

TEST(TtyUiHostScripted, YesModeAnswersAtOnceAndSaysWhy)
{
    std::ostringstream out;
    CTtyConsole console(out, false);
    CTtyUiHost host(console, ETtyAnswers::kYes);
    host.SetCaption(L"updater");
    EXPECT_EQ(host.ShowMessageBox(L"Fail to get a version number of the device.\nWill you "
                                  L"update the device?",
                                  0x14),
              kIdYes);
    EXPECT_EQ(out.str(), "-- updater: Error --\n"
                         "Fail to get a version number of the device.\n"
                         "Will you update the device?\n"
                         "[Y]es / [N]o (Enter: Yes)? Yes (--yes)\n");
}

} // namespace
