/*
 * Checks through a mocked D2XX interface that a CD2xxChannel closes the handle it holds exactly
 * once, whether it leaves scope, is closed by hand, is moved from or is assigned over, and that a
 * forgotten or empty channel closes nothing.
 */
#include "dispfw/d2xx_channel.h"
#include "tests/dispfw/mock_d2xx.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using ::testing::Return;

D2xxHandle Handle(uintptr_t n)
{
    return reinterpret_cast<D2xxHandle>(n);
}

TEST(D2xxChannel, ClosesItsHandleExactlyOnceWhateverWayItGoes)
{
    MockD2xxChannel d2xx;
    // Each handle below is closed once: by its owner's end, by Close, or after moving on.
    EXPECT_CALL(d2xx, Close(Handle(1))).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(d2xx, Close(Handle(2))).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(d2xx, Close(Handle(3))).WillOnce(Return(kD2xxOk));
    EXPECT_CALL(d2xx, Close(Handle(4))).WillOnce(Return(kD2xxOk));
    {
        CD2xxChannel channel(d2xx, Handle(1));
    }
    {
        CD2xxChannel channel(d2xx, Handle(2));
        channel.Close();
        EXPECT_EQ(channel.Get(), nullptr);
        // A second Close must not reach the mock, which allows handle 2 to be closed only once.
        channel.Close();
    }
    {
        CD2xxChannel from(d2xx, Handle(3));
        // Handle 3 may be closed only once, so after the move only the destination may close it.
        const CD2xxChannel to(std::move(from));
        EXPECT_EQ(to.Get(), Handle(3));
    }
    {
        // Taking another channel over closes the one held before.
        CD2xxChannel held(d2xx, Handle(4));
        CD2xxChannel other(d2xx, Handle(5));
        held = std::move(other);
        // Set only after the assignment, so handle 5 must stay open through it and close when held
        // leaves scope; handle 4 is closed by the assignment.
        EXPECT_CALL(d2xx, Close(Handle(5))).WillOnce(Return(kD2xxOk));
    }
}

TEST(D2xxChannel, AHandleClosedElsewhereIsNotClosedAgain)
{
    MockD2xxChannel d2xx;
    EXPECT_CALL(d2xx, Close).Times(0);
    CD2xxChannel channel(d2xx, Handle(7));
    // Forget drops the handle without closing it.
    channel.Forget();
    EXPECT_EQ(channel.Get(), nullptr);
    const CD2xxChannel none;
    EXPECT_EQ(none.Get(), nullptr);
}

} // namespace
