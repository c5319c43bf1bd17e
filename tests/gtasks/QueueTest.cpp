/*
 * Checks `Queue`, which holds `std::any` values up to the capacity set by `Init`. `EnQueue` takes
 * a timeout in nanoseconds and returns false, dropping the value, when no room appears in time.
 * `DeQueueBlock` waits for the oldest value.
 */
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <string>
#include <thread>

#include "Queue.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Queue, EnQueueGivesUpAfterTimeoutWhenFull) {
    Queue q;
    q.Init(2);
    EXPECT_TRUE(q.EnQueue(1, 0));
    // A timeout of 0 or 10'000'000 ns (10 ms) succeeds at once while there is room.
    EXPECT_TRUE(q.EnQueue(std::string("two"), 10'000'000));

    auto t0 = Clock::now();
    // The queue is full, so this waits the full 10 ms before refusing; the 8 ms bound allows for
    // timer slack.
    EXPECT_FALSE(q.EnQueue(3, 10'000'000));
    auto waited = Clock::now() - t0;
    EXPECT_GE(waited, 8ms);
    EXPECT_LT(waited, 2s);

    // The refused value was dropped: only the first two come out, in order.
    EXPECT_EQ(std::any_cast<int>(q.DeQueueBlock()), 1);
    EXPECT_EQ(std::any_cast<std::string>(q.DeQueueBlock()), "two");
    EXPECT_TRUE(q.EnQueue(4, 0));
    EXPECT_EQ(std::any_cast<int>(q.DeQueueBlock()), 4);
}

TEST(Queue, EnQueueWaitsForRoomWithinTimeout) {
    Queue q;
    q.Init(1);
    ASSERT_TRUE(q.EnQueue(1, 0));
    std::thread consumer([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(std::any_cast<int>(q.DeQueueBlock()), 1);
    });
    // Waits up to 5 s; the consumer makes room after about 20 ms.
    EXPECT_TRUE(q.EnQueue(2, 5'000'000'000));
    consumer.join();
    EXPECT_EQ(std::any_cast<int>(q.DeQueueBlock()), 2);
}

TEST(Queue, DeQueueBlockWaitsForAValue) {
    Queue q;
    q.Init(16);
    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        // The queue is empty, so this `EnQueue` succeeds at once; the test checks that the earlier
        // `DeQueueBlock` woke for it.
        EXPECT_TRUE(q.EnQueue(std::string("late"), 1'000'000'000));
    });
    EXPECT_EQ(std::any_cast<std::string>(q.DeQueueBlock()), "late");
    producer.join();
}
