/*
 * Tests `Tasks<Args...>`, which runs a function taking an `Event` plus the given arguments on
 * worker threads. In the `UNQUEUED_TASK` model, `Run` and `TryRun` start one run per call, limited
 * to `capacity` concurrent runs, where 0 means unlimited. In the `QUEUED_TASK` model, `QueuedRun`
 * adds a request to a pending queue of that capacity. A single worker drains that queue in order
 * and ends when it is empty. Every run receives the task's one event queue, fed by `Emit` and
 * `EmitSync`. Misuse ends the process with status 1 and a message, which `SetFatalHandler` can
 * intercept. `Gate` holds runs until the test releases them, and `spin` adds uneven pauses.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "Tasks.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One millisecond in the nanosecond units `TryRun` takes; 10 * kMs gives the 10 ms wait checked as
// at least 8 ms below.
constexpr int64_t kMs = 1'000'000;

// A short busy pause that the compiler keeps.
void spin(unsigned n) {
    std::atomic<unsigned> sink{0};
    for (unsigned k = 0; k < n; ++k) sink.fetch_add(1, std::memory_order_relaxed);
}

// Runs block on the gate until the test opens it, one Put per run.
struct Gate {
    // Capacity 1000 exceeds every count passed to `Open` here (at most 40), so `Open` never
    // blocks.
    Chan<int> ch{1000};
    // `entered` counts runs that reached the gate, and `left` counts those released from it.
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
    void Pass() {
        ++entered;
        ch.Take();
        ++left;
    }
    void Open(int n) {
        for (int i = 0; i < n; ++i) ch.Put(0);
    }
};

}  // namespace

TEST(Tasks, TryRunRefusedWhileSlotsBusyThenAcceptedOnceOneEnds) {
    Gate gate;
    Tasks<int> t;
    t.Init([&](Event, int) { gate.Pass(); }, 1, 2, UNQUEUED_TASK);

    // Both slots of capacity 2 are taken; each run stays blocked in the gate.
    EXPECT_TRUE(t.TryRun(10 * kMs, 1));
    EXPECT_TRUE(t.TryRun(10 * kMs, 2));
    ASSERT_TRUE(Eventually([&] { return gate.entered == 2; }));

    auto t0 = Clock::now();
    // No slot frees within 10 ms, so `TryRun` waits that long and then refuses.
    EXPECT_FALSE(t.TryRun(10 * kMs, 3));
    auto waited = Clock::now() - t0;
    EXPECT_GE(waited, 8ms);
    EXPECT_LT(waited, 2s);

    gate.Open(1);
    // The slot is freed before the worker is counted out.
    ASSERT_TRUE(Eventually([&] { return t.Live() == 1; }));
    // A timeout of 0 is enough because a slot is already free.
    EXPECT_TRUE(t.TryRun(0, 4)) << "a slot is free, no wait needed";

    // Releases runs 2 and 4, so three runs entered in all; run 3 was refused.
    gate.Open(2);
    t.Join();
    EXPECT_EQ(gate.entered, 3);
    EXPECT_EQ(t.Live(), 0);
}

TEST(Tasks, RunWaitsForAFreeSlot) {
    Gate gate;
    Tasks<> t;
    t.Init([&](Event) { gate.Pass(); }, 0, 1, UNQUEUED_TASK);
    t.Run();
    ASSERT_TRUE(Eventually([&] { return gate.entered == 1; }));

    std::atomic<bool> second{false};
    std::thread caller([&] {
        // With the single slot held, this `Run` blocks until the first run leaves the gate.
        t.Run();
        second = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(second) << "Run started a second run on a single slot";
    gate.Open(1);
    caller.join();
    // Releases the second run so `Join` can finish.
    gate.Open(1);
    t.Join();
    EXPECT_EQ(gate.left, 2);
}

TEST(Tasks, CapacityZeroIsUnlimited) {
    Gate gate;
    Tasks<int> t;
    // Capacity 0 means no limit, so all 40 runs can sit in the gate at once; alternating `Run` and
    // `TryRun` checks that neither call ever waits.
    t.Init([&](Event, int) { gate.Pass(); }, 1, 0, UNQUEUED_TASK);
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) {
        if (i % 2) {
            t.Run(i);
        } else {
            EXPECT_TRUE(t.TryRun(0, i));
        }
    }
    EXPECT_TRUE(Eventually([&] { return gate.entered == kRuns; }))
        << "only " << gate.entered << " runs started";
    gate.Open(kRuns);
    t.Join();
    EXPECT_EQ(gate.left, kRuns);
}

TEST(Tasks, QueuedTaskAcceptsUpToCapacityAndRunsInOrder) {
    Gate gate;
    std::mutex mu;
    std::vector<int> order;
    Tasks<int> t;
    t.Init(
        [&](Event, int n) {
            {
                std::lock_guard<std::mutex> l(mu);
                order.push_back(n);
            }
            // Only request 0 blocks, holding the single worker so that later requests pile up in
            // the pending queue.
            if (n == 0) gate.Pass();
        },
        1, 10, QUEUED_TASK);

    EXPECT_TRUE(t.QueuedRun(0));
    // The worker has taken request 0 off the pending queue and blocks in it.
    ASSERT_TRUE(Eventually([&] { return gate.entered == 1; }));
    // Request 0 has left the queue, so the 10 slots take requests 1..10 and request 11 is refused
    // at once.
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(t.QueuedRun(i)) << i;
    EXPECT_FALSE(t.QueuedRun(11)) << "pending queue is full";
    EXPECT_EQ(t.Live(), 1) << "one queued worker at most";

    gate.Open(1);
    t.Join();
    EXPECT_EQ(t.Live(), 0) << "the worker ends once the queue is empty";
    std::vector<int> want;
    for (int i = 0; i <= 10; ++i) want.push_back(i);
    EXPECT_EQ(order, want);

    // A later request starts a fresh worker.
    EXPECT_TRUE(t.QueuedRun(12));
    t.Join();
    // The fresh worker ran request 12 after the earlier ones.
    EXPECT_EQ(order.back(), 12);
}

// A request accepted while the worker finishes its last one must still run: the
// worker's end test and QueuedRun share `lock`, so none is stranded.
TEST(Tasks, QueuedRunAcceptedAsTheWorkerEndsStillRuns) {
    std::atomic<int> ran{0};
    Tasks<int> t;
    t.Init([&](Event, int) { ++ran; }, 1, 2, QUEUED_TASK);
    // A linear congruential generator gives repeatable pause lengths; (seed >> 16) % 400 spins
    // between 0 and 399 steps.
    unsigned seed = 777;
    // Bounded in time as well, so a slow (sanitized, loaded) build stays quick.
    auto stop = Clock::now() + 2s;
    for (int i = 0; i < 3000 && Clock::now() < stop; ++i) {
        ASSERT_TRUE(t.QueuedRun(i));
        // Once the request has run the worker is on its way out: hit that window.
        auto deadline = Clock::now() + 2s;
        while (ran != i + 1 && Clock::now() < deadline) std::this_thread::yield();
        ASSERT_EQ(ran, i + 1) << "request " << i << " was left behind";
        seed = seed * 1103515245u + 12345u;
        spin((seed >> 16) % 400);
    }
    t.Join();
}

TEST(Tasks, QueuedRunFromManyThreadsRunsEachAcceptedOnceInOrder) {
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 3000;
    std::atomic<int> inFlight{0};
    std::atomic<int> overlap{0};
    std::atomic<int> ran{0};
    std::vector<int> last(kProducers, -1);
    std::atomic<int> outOfOrder{0};

    Tasks<int, int> t;
    t.Init(
        [&](Event, int producer, int seq) {
            // A count above 1 means two calls of the function overlapped, which the single queued
            // worker must never allow.
            if (++inFlight > 1) ++overlap;
            // Only the single worker touches `last`.
            if (seq <= last[producer]) ++outOfOrder;
            last[producer] = seq;
            ++ran;
            --inFlight;
        },
        1, 2, QUEUED_TASK);

    std::atomic<int> accepted{0};
    std::vector<std::thread> ts;
    for (int p = 0; p < kProducers; ++p) {
        ts.emplace_back([&, p] {
            // Uneven pauses make requests land just as the worker runs dry.
            unsigned seed = 12345u + static_cast<unsigned>(p);
            for (int i = 0; i < kPerProducer; ++i) {
                // With a pending capacity of 2, a request can be refused, so only accepted ones
                // are counted and compared with `ran`.
                if (t.QueuedRun(p, i)) ++accepted;
                seed = seed * 1103515245u + 12345u;
                spin((seed >> 16) % 3000);
            }
        });
    }
    for (auto& th : ts) th.join();
    t.Join();
    EXPECT_GT(accepted, 0);
    // Each accepted request ran exactly once, including those accepted just as the worker found
    // the queue empty.
    EXPECT_EQ(ran, accepted);
    EXPECT_EQ(overlap, 0) << "requests of one task ran at the same time";
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(t.Live(), 0);
}

TEST(Tasks, UnqueuedRunsAreEnteredInEventMapWhileRunning) {
    Gate gate;
    std::vector<Event> seen(3);
    Tasks<int> t;
    t.Init(
        [&](Event ev, int i) {
            seen[i] = ev;
            gate.Pass();
        },
        1, 0, UNQUEUED_TASK);
    EXPECT_TRUE(t.EventMapIds().empty());

    t.Run(0);
    ASSERT_TRUE(Eventually([&] { return gate.entered == 1; }));
    // Run ids start at 1 and rise by one per run; each stays listed while its run is blocked in
    // the gate.
    EXPECT_EQ(t.EventMapIds(), std::vector<int64_t>{1});
    t.Run(1);
    ASSERT_TRUE(Eventually([&] { return gate.entered == 2; }));
    EXPECT_EQ(t.EventMapIds(), (std::vector<int64_t>{1, 2}));

    gate.Open(2);
    t.Join();
    EXPECT_TRUE(t.EventMapIds().empty()) << "finished runs stay in the map";

    t.Run(2);
    gate.Open(1);
    t.Join();
    // Every run gets the task's one event queue.
    EXPECT_EQ(seen[0], t.GetEvent());
    EXPECT_EQ(seen[1], t.GetEvent());
    EXPECT_EQ(seen[2], t.GetEvent());
}

TEST(Tasks, EventQueueStopsAWorkerOnQuit) {
    std::vector<std::string> got;
    Tasks<> t;
    t.Init(
        [&](Event ev) {
            for (;;) {
                // `Take` blocks until `Emit` or `EmitSync` delivers a value.
                std::any v = ev->Take();
                auto* s = std::any_cast<std::string>(&v);
                // `any_cast` on a pointer yields null for a non-string value, so 42 is recorded as
                // `<other>` and only the exact string "quit" returns.
                if (s && *s == "quit") return;
                got.push_back(s ? *s : "<other>");
            }
        },
        0, 1, UNQUEUED_TASK);
    t.Run();
    // Emit never waits: on a queue of capacity 0 it only succeeds once the run waits.
    ASSERT_TRUE(Eventually([&] { return t.Emit(std::string("first")); }));
    // On the capacity-0 event queue, `EmitSync` waits until the run takes the value.
    t.EmitSync(std::string("QUIT"));
    t.EmitSync(42);
    t.EmitSync(std::string("quit "));
    EXPECT_EQ(t.Live(), 1) << "only the exact text quit stops it";
    t.EmitSync(std::string("quit"));
    t.Join();
    EXPECT_EQ(got, (std::vector<std::string>{"first", "QUIT", "<other>", "quit "}));
}

TEST(Tasks, ArgumentsAreHandedOverByValue) {
    std::vector<std::string> got;
    Tasks<std::vector<uint8_t>, std::string> t;
    t.Init([&](Event, const std::vector<uint8_t>& b, std::string s) { got.push_back(s + std::to_string(b.size())); },
           1, 4, QUEUED_TASK);
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string text = "a";
    // The arguments are copied in, so clearing `bytes` and changing `text` afterwards does not
    // affect the run, which sees "a" and size 3.
    EXPECT_TRUE(t.QueuedRun(bytes, text));
    bytes.clear();
    text = "changed";
    t.Join();
    EXPECT_EQ(got, std::vector<std::string>{"a3"});
}

TEST(Tasks, DeducesArgumentTypesFromTheFunction) {
    auto fn = [](Event, int, const std::string&) {};
    // `TasksFor` takes the parameter types after the leading `Event`, dropping const and
    // reference; the return type is ignored, and `const Event&` is accepted as the first
    // parameter.
    static_assert(std::is_same_v<TasksFor<decltype(fn)>, Tasks<int, std::string>>);
    static_assert(std::is_same_v<TasksFor<void (*)(Event, std::vector<uint8_t>)>, Tasks<std::vector<uint8_t>>>);
    static_assert(std::is_same_v<TasksFor<std::function<void(Event)>>, Tasks<>>);
    static_assert(std::is_same_v<TasksFor<int (*)(const Event&, double)>, Tasks<double>>);
}

// Misuse ends the program with a fixed message and status 1.
struct MisuseCase {
    const char* name;
    // Runs in the child process and must end it through the misuse path.
    void (*misuse)();
    // A regular expression matched against the child's standard error, which is why literal dots
    // are escaped.
    const char* message;
};

// Test names show the case, not the bytes of the record.
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }

class TasksMisuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(TasksMisuse, EndsTheProgramWithItsMessage) {
    // The threadsafe style re-executes the test binary for the child rather than only forking,
    // which suits a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GetParam().misuse(), ::testing::ExitedWithCode(1), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Fatal, TasksMisuse,
    ::testing::Values(
        MisuseCase{"QueuedCapacityZero",
                   [] {
                       Tasks<int> t;
                       // The `QUEUED_TASK` model refuses capacity 0, which `UNQUEUED_TASK` accepts
                       // as unlimited.
                       t.Init([](Event, int) {}, 1, 0, QUEUED_TASK);
                   },
                   "capacity can not be zero in QUEUED_TASK model"},
        MisuseCase{"SecondInit",
                   [] {
                       Tasks<> t;
                       t.Init([](Event) {}, 1, 1, UNQUEUED_TASK);
                       // A second `Init` on the same object is fatal.
                       t.Init([](Event) {}, 1, 1, UNQUEUED_TASK);
                   },
                   "Tasks can only be init once\\."},
        MisuseCase{"NotAFunction",
                   [] {
                       Tasks<> t;
                       t.Init(nullptr, 1, 1, UNQUEUED_TASK);
                   },
                   "Argument should be a function"},
        MisuseCase{"RunOnQueued",
                   [] {
                       Tasks<> t;
                       t.Init([](Event) {}, 1, 1, QUEUED_TASK);
                       // Each model rejects the run calls of the other one.
                       t.Run();
                   },
                   "can not us gTasks\\.Run in QUEUED_TASK model"},
        MisuseCase{"TryRunOnQueued",
                   [] {
                       Tasks<> t;
                       t.Init([](Event) {}, 1, 1, QUEUED_TASK);
                       t.TryRun(kMs);
                   },
                   "can not us gTasks\\.TryRun in QUEUED_TASK model"},
        MisuseCase{"QueuedRunOnUnqueued",
                   [] {
                       Tasks<> t;
                       t.Init([](Event) {}, 1, 1, UNQUEUED_TASK);
                       t.QueuedRun();
                   },
                   "can not us gTasks\\.QueuedRun in UNQUEUED_TASK model"},
        MisuseCase{"RunBeforeInit",
                   [] {
                       Tasks<> t;
                       // Running before `Init` is fatal.
                       t.Run();
                   },
                   "Tasks is not init"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TasksFatalHandler, ReceivesTheMessageAndTheProcessStillEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler receives the message and prints it, yet the process still exits with status 1.
    EXPECT_EXIT(
        {
            SetFatalHandler([](const std::string& msg) { std::fprintf(stderr, "routed <%s>\n", msg.c_str()); });
            Tasks<> t;
            t.Init([](Event) {}, 1, 0, QUEUED_TASK);
        },
        ::testing::ExitedWithCode(1), "routed <capacity can not be zero in QUEUED_TASK model>");
}
