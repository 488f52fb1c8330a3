/*
 * Tests the channel made by make_channel. A receiver sees an empty result while any sender copy
 * lives and gets each sent value in turn. It reports disconnection only once the queue is drained
 * and every sender is gone, and a send fails once the receiver is closed.
 */
#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tovik {
namespace {

TEST(Channel, TellsNothingYetFromEverySenderGone) {
    auto [tx, rx] = make_channel<std::string>();
    // Nothing has been sent yet and tx is alive, so the result is empty rather than disconnected.
    EXPECT_TRUE(rx.try_recv().empty());
    {
        Sender<std::string> copy = tx;
        EXPECT_TRUE(copy.send("one"));
    }
    Received<std::string> got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got.value, "one");
    EXPECT_TRUE(rx.try_recv().empty());  // tx still alive
    { Sender<std::string> gone = std::move(tx); }
    EXPECT_TRUE(rx.try_recv().disconnected());
}

TEST(Channel, AValueSentBeforeTheSenderLeftIsStillReceived) {
    auto [tx, rx] = make_channel<int>();
    std::thread([tx = std::move(tx)] { tx.send(7); }).join();
    Received<int> got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got.value, 7);
    // The value is taken first. Only the next call reports disconnection, once the queue is empty
    // and the moved sender has been destroyed with its thread's lambda.
    EXPECT_TRUE(rx.try_recv().disconnected());
}

TEST(Channel, SendingToAGoneReceiverFailsAndTheLastSenderEndsCleanly) {
    // The receiver goes first, so the sender is the last owner of the
    // channel when it is dropped.
    for (int i = 0; i < 1000; ++i) {
        auto [tx, rx] = make_channel<std::string>();
        rx.close();
        EXPECT_FALSE(tx.send("late"));
    }
    Receiver<int> unset;
    // A default-constructed receiver with no channel reports disconnected rather than empty.
    EXPECT_TRUE(unset.try_recv().disconnected());
}

}  // namespace
}  // namespace tovik
