/*
 * Exercises `Chan<T>`, a bounded channel, with several threads. It covers buffered capacity and
 * order, timed puts and takes, rendezvous hand-off at capacity 0, `SelectTake` across two
 * channels, and a stress run with several producers and consumers. `Eventually` retries a
 * predicate until it holds, so a test can wait for another thread to reach a blocking call. Wait
 * checks use a lower bound of 18 ms for a 20 ms timeout to allow for clock granularity. They use
 * an upper bound of 2 s, which only shows the call gave up rather than hung.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Eventually.h"
#include "Chan.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Chan, BufferedHoldsCapacityInOrder) {
    Chan<int> c(2);
    EXPECT_EQ(c.Capacity(), 2u);
    EXPECT_TRUE(c.TryPut(1));
    EXPECT_TRUE(c.TryPut(2));
    // The channel is full, so `TryPut` refuses at once without waiting; `TryTake` likewise returns
    // an empty optional rather than blocking once the channel is empty.
    EXPECT_FALSE(c.TryPut(3));
    EXPECT_EQ(c.Size(), 2u);
    EXPECT_EQ(c.TryTake(), 1);
    EXPECT_EQ(c.Take(), 2);
    EXPECT_FALSE(c.TryTake().has_value());
    EXPECT_EQ(c.Size(), 0u);
}

TEST(Chan, TimedPutAndTakeGiveUpAfterTheirTimeout) {
    Chan<int> c(1);
    ASSERT_TRUE(c.TryPut(1));
    auto t0 = Clock::now();
    EXPECT_FALSE(c.PutFor(2, 20ms));
    auto waited = Clock::now() - t0;
    EXPECT_GE(waited, 18ms);
    EXPECT_LT(waited, 2s);
    // A refused `PutFor` leaves the channel as it was: the value 2 is not stored.
    EXPECT_EQ(c.Size(), 1u);

    EXPECT_EQ(c.Take(), 1);
    t0 = Clock::now();
    EXPECT_FALSE(c.TakeFor(20ms).has_value());
    waited = Clock::now() - t0;
    EXPECT_GE(waited, 18ms);
    EXPECT_LT(waited, 2s);
}

TEST(Chan, TimedPutSucceedsWhenRoomAppears) {
    Chan<int> c(1);
    ASSERT_TRUE(c.TryPut(1));
    std::thread taker([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(c.Take(), 1);
    });
    // `PutFor` may wait up to 5 s, and the taker frees the only slot after about 20 ms, so the put
    // succeeds long before the timeout.
    EXPECT_TRUE(c.PutFor(2, 5s));
    taker.join();
    EXPECT_EQ(c.TryTake(), 2);
}

TEST(Chan, RendezvousPutWaitsForTaker) {
    Chan<std::string> c(0);
    EXPECT_EQ(c.Capacity(), 0u);
    // At capacity 0 there is no buffer, so `TryPut` can only succeed by handing the value straight
    // to a taker that is already waiting.
    EXPECT_FALSE(c.TryPut("nobody")) << "no taker is waiting";

    std::atomic<bool> done{false};
    std::thread putter([&] {
        c.Put("hello");
        done = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done) << "a put on a rendezvous channel returned before anyone took the value";
    // A value offered by a blocked `Put` is not counted by `Size`, since nothing is buffered on a
    // rendezvous channel.
    EXPECT_EQ(c.Size(), 0u);
    EXPECT_EQ(c.Take(), "hello");
    putter.join();
    EXPECT_TRUE(done);
}

TEST(Chan, RendezvousTimedPutWithdrawsItsValue) {
    Chan<int> c(0);
    auto t0 = Clock::now();
    EXPECT_FALSE(c.PutFor(7, 20ms));
    EXPECT_GE(Clock::now() - t0, 18ms);
    // The value must not be left behind for a later taker.
    EXPECT_FALSE(c.TryTake().has_value());
    // `TakeFor` also times out, so no taker ever receives 7.
    EXPECT_FALSE(c.TakeFor(10ms).has_value());
}

TEST(Chan, RendezvousTryPutReachesWaitingTaker) {
    Chan<int> c(0);
    std::atomic<int> got{-1};
    std::thread taker([&] { got = c.Take(); });
    // `Eventually` keeps retrying `TryPut` until the taker thread is actually blocked in `Take`
    // and the hand-off succeeds.
    ASSERT_TRUE(Eventually([&] { return c.TryPut(5); }));
    taker.join();
    EXPECT_EQ(got, 5);
    // After the single hand-off no taker waits any more, so a non-blocking put finds nobody.
    EXPECT_FALSE(c.TryPut(6)) << "the taker is gone";
}

TEST(Chan, RendezvousTimedPutTakenInTime) {
    Chan<int> c(0);
    std::thread taker([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(c.TakeFor(5s), 9);
    });
    // `PutFor` blocks until the taker's `TakeFor` starts about 20 ms later and takes 9.
    EXPECT_TRUE(c.PutFor(9, 5s));
    taker.join();
}

TEST(Chan, SelectTakeReturnsWhicheverChannelDelivers) {
    Chan<int> items(4);
    Chan<std::any> events(0);
    std::optional<int> item;
    std::optional<std::any> ev;

    ASSERT_TRUE(items.TryPut(3));
    // `SelectTake` returns the index of the channel that delivered and fills only that channel's
    // optional: here index 0 with 3 already buffered.
    EXPECT_EQ(SelectTake(items, item, events, ev), 0);
    EXPECT_EQ(item, 3);
    EXPECT_FALSE(ev.has_value());

    // A blocking put on the rendezvous channel reaches a waiting selector.
    item.reset();
    std::thread sender([&] {
        std::this_thread::sleep_for(20ms);
        // `events` has capacity 0, so this `Put` returns only once the selector blocked in
        // `SelectTake` has taken the value.
        events.Put(std::string("quit"));
    });
    EXPECT_EQ(SelectTake(items, item, events, ev), 1);
    sender.join();
    EXPECT_FALSE(item.has_value());
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(std::any_cast<std::string>(*ev), "quit");

    // And a later buffered put wakes it too.
    ev.reset();
    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        items.Put(11);
    });
    EXPECT_EQ(SelectTake(items, item, events, ev), 0);
    producer.join();
    EXPECT_EQ(item, 11);
}

TEST(Chan, ManyProducersAndConsumersLoseNothing) {
    // The same stress run at rendezvous, single-slot and buffered capacity.
    for (size_t cap : {size_t{0}, size_t{1}, size_t{8}}) {
        Chan<int> c(cap);
        constexpr int kPerProducer = 2000;
        std::atomic<long> sum{0};
        std::atomic<int> count{0};
        std::vector<std::thread> ts;
        for (int p = 0; p < 2; ++p) {
            ts.emplace_back([&] {
                for (int i = 1; i <= kPerProducer; ++i) {
                    // Mix blocking and timed puts; a timed one that fails is retried.
                    if (i % 2) {
                        c.Put(i);
                    } else {
                        // The empty loop retries the 1 ms timed put until it is accepted, so each
                        // value is put exactly once.
                        while (!c.PutFor(i, 1ms)) {
                        }
                    }
                }
            });
        }
        for (int q = 0; q < 2; ++q) {
            ts.emplace_back([&] {
                for (int i = 0; i < kPerProducer; ++i) {
                    std::optional<int> v;
                    // The assignment in the condition stores each result; the loop ends only when
                    // a value arrived within a 1 ms try.
                    while (!(v = c.TakeFor(1ms))) {
                    }
                    sum += *v;
                    ++count;
                }
            });
        }
        for (auto& t : ts) t.join();
        EXPECT_EQ(count, 2 * kPerProducer) << "capacity " << cap;
        // Each producer puts 1..2000, which sums to 2000*2001/2 = 2001000, so two give 4002000.
        // With the count of 4000 this shows no value was lost or taken twice.
        EXPECT_EQ(sum, 2L * kPerProducer * (kPerProducer + 1) / 2) << "capacity " << cap;
        EXPECT_FALSE(c.TryTake().has_value());
    }
}
