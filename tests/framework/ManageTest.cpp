/*
 * Tests Manage, a registry that makes tasks from callables whose first parameter is an Event. The
 * remaining parameters of the callable become the task's argument types. A task runs directly with
 * Run in UNQUEUED_TASK mode or through a bounded queue with QueuedRun in QUEUED_TASK mode. Each
 * task has an event channel fed by Emit and Broadcast, and Join waits until every run has ended.
 * Further tests check that Join holds off new task creation and that misuse through the registry
 * ends the process.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Eventually.h"
#include "Manage.h"

using namespace std::chrono_literals;

namespace {

std::atomic<int> g_plainRuns{0};
// Adds n plus the string length, so one run with 2 and "abc" adds 5.
void plainTask(Event, int n, const std::string& s) { g_plainRuns += n + static_cast<int>(s.size()); }

// Loops on the event queue until the text "quit".
void untilQuit(Event ev) {
    for (;;) {
        std::any v = ev->Take();
        // Values of other types, and other strings, are ignored; only "quit" ends the run.
        if (auto* s = std::any_cast<std::string>(&v); s && *s == "quit") return;
    }
}

}  // namespace

TEST(Manage, CreateTaskDeducesTheTaskTypeFromAnyCallable) {
    Manage m;
    m.Init();

    // The first number is the event queue capacity and the second the run capacity. The task type
    // comes from the parameters after Event, with const std::string& stored as std::string.
    auto* byPointer = m.CreateTask(plainTask, 1, 1, UNQUEUED_TASK);
    static_assert(std::is_same_v<decltype(byPointer), Task<int, std::string>*>);
    EXPECT_EQ(byPointer->manage, &m);

    std::vector<uint8_t> got;
    auto* byLambda = m.CreateTask([&](Event, std::vector<uint8_t> b) { got = b; }, 1, 10, QUEUED_TASK);
    static_assert(std::is_same_v<decltype(byLambda), Task<std::vector<uint8_t>>*>);

    std::function<void(Event)> fn = untilQuit;
    auto* byFunction = m.CreateTask(fn, 0, 1, UNQUEUED_TASK);
    static_assert(std::is_same_v<decltype(byFunction), Task<>*>);
    EXPECT_EQ(byFunction->GetRunType(), UNQUEUED_TASK);
    // An event capacity of 0 makes Emit a rendezvous that succeeds only while the run is waiting
    // in Take.
    EXPECT_EQ(byFunction->GetEvent()->Capacity(), 0u);

    byPointer->Run(2, "abc");
    EXPECT_TRUE(byLambda->QueuedRun({1, 2, 3}));
    byFunction->Run();
    // Emit refuses until the run reaches Take, so it is retried until the handoff succeeds.
    ASSERT_TRUE(Eventually([&] { return byFunction->Emit(std::string("quit")); }));

    m.Join();
    EXPECT_EQ(g_plainRuns, 5);
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Manage, JoinWaitsForEveryTask) {
    Manage m;
    m.Init();
    Chan<int> gate(10);
    std::atomic<int> finished{0};
    auto* a = m.CreateTask(
        [&](Event, int) {
            gate.Take();
            ++finished;
        },
        1, 2, UNQUEUED_TASK);
    auto* b = m.CreateTask(
        [&](Event, std::string) {
            gate.Take();
            ++finished;
        },
        1, 3, QUEUED_TASK);
    a->Run(1);
    // Run capacity 2 leaves room for this second run while the first is still blocked on the gate.
    EXPECT_TRUE(a->TryRun(10'000'000, 2));
    EXPECT_TRUE(b->QueuedRun("x"));
    EXPECT_TRUE(b->QueuedRun("y"));

    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        m.Join();
        joined = true;
    });
    // Each round frees one of the four blocked runs, so Join must still be waiting before each
    // Put.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(joined) << "Join returned with " << 4 - i << " runs still busy";
        gate.Put(0);
    }
    joiner.join();
    EXPECT_EQ(finished, 4);
}

// Join holds the registry's read lock throughout, so a task created meanwhile
// waits for it.
TEST(Manage, CreateTaskWaitsWhileJoinRuns) {
    Manage m;
    m.Init();
    auto* idle = m.CreateTask(untilQuit, 0, 1, UNQUEUED_TASK);
    idle->Run();

    std::thread joiner([&] { m.Join(); });
    // The pause lets Join take the registry lock before the creator starts.
    std::this_thread::sleep_for(20ms);
    std::atomic<bool> created{false};
    std::thread creator([&] {
        m.CreateTask(untilQuit, 0, 1, UNQUEUED_TASK);
        created = true;
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(created);
    // Only when the idle task ends does Join release the lock, which lets the pending CreateTask
    // finish.
    ASSERT_TRUE(Eventually([&] { return idle->Emit(std::string("quit")); }));
    joiner.join();
    creator.join();
    EXPECT_TRUE(created);
}

TEST(Manage, BroadcastReachesEveryTaskThatTakesIt) {
    Manage m;
    m.Init();
    auto* t1 = m.CreateTask(untilQuit, 0, 1, UNQUEUED_TASK);
    auto* t2 = m.CreateTask(untilQuit, 1, 1, UNQUEUED_TASK);
    // Never reads its events: a capacity-0 queue refuses without blocking.
    auto* deaf = m.CreateTask([](Event) {}, 0, 1, UNQUEUED_TASK);
    t1->Run();
    t2->Run();

    // The buffered queue always takes it; the rendezvous one once its run waits.
    ASSERT_TRUE(Eventually([&] { return t1->Live() == 1 && t2->Live() == 1; }));
    int delivered = 0;
    ASSERT_TRUE(Eventually([&] {
        // Called through t2, Broadcast reaches every task in the registry and returns how many
        // accepted. It is repeated because t1's capacity-0 queue accepts only while its run waits.
        delivered += t2->Broadcast(std::string("quit"));
        return t1->Live() == 0 && t2->Live() == 0;
    }));
    EXPECT_GE(delivered, 2);
    // deaf's run returns at once, so it is not live regardless of what the broadcast offered it.
    EXPECT_EQ(deaf->Live(), 0);
    m.Join();
}

TEST(Manage, MisuseThroughTheRegistryIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Manage m;
            m.Init();
            m.CreateTask([](Event, int) {}, 1, 0, QUEUED_TASK);
        },
        ::testing::ExitedWithCode(1), "capacity can not be zero in QUEUED_TASK model");
    EXPECT_EXIT(
        {
            Manage m;
            m.Init();
            m.CreateTask([](Event, std::vector<uint8_t>) {}, 1, 1, QUEUED_TASK)->Run({1});
        },
        ::testing::ExitedWithCode(1), "can not us gTasks\\.Run in QUEUED_TASK model");
}
