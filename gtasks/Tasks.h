#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Chan.h"

enum RunType : int64_t {
    QUEUED_TASK = 0,    // requests queue up and run one after another on one worker
    UNQUEUED_TASK = 1,  // every request starts its own worker, limited by slots
};

// Misuse of the engine ends the program. The handler receives the message; the
// default writes it and a newline to standard error. Should a handler return, the
// process still ends with status 1.
void SetFatalHandler(std::function<void(const std::string&)> handler);
[[noreturn]] void TasksFatal(const std::string& msg);

// Counts live workers; Wait returns once the count is back to zero.
class WaitGroup {
public:
    void Add(int64_t n);
    void Done();
    void Wait();
    int64_t Count() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    int64_t n_ = 0;
};

// The parts of a task that do not depend on the function's parameter types.
class TasksBase {
public:
    TasksBase() = default;
    TasksBase(const TasksBase&) = delete;
    TasksBase& operator=(const TasksBase&) = delete;
    virtual ~TasksBase() = default;

    // Waits until the task has no live worker.
    void Join();

    // Puts a value on the event queue without waiting; false when there is no room
    // (on a queue of capacity 0: when no run is waiting for an event).
    bool Emit(std::any value);
    // Puts a value on the event queue, waiting for room or for a taker.
    void EmitSync(std::any value);

    Event GetEvent() const { return event; }
    RunType GetRunType() const { return rtype; }
    // Run ids of the runs in progress of an UNQUEUED_TASK, ascending.
    std::vector<int64_t> EventMapIds() const;
    // Live workers.
    int64_t Live() const { return wg.Count(); }

protected:
    // Caller holds `lock`; fails fatally on a second Init or a bad capacity.
    void initCommon(bool hasFunction, int64_t eventCapacity, uint32_t capacity, RunType rt);
    void requireInit() const;
    // Registers an UNQUEUED_TASK run and returns its id and event queue.
    Event enterRun(int64_t& id);
    void leaveRun(int64_t id);
    // Starts a detached worker; a thread that cannot be created is fatal.
    static void startWorker(std::function<void()> body);

    mutable std::shared_mutex rwlock;  // guards iEvent and eventMap
    WaitGroup wg;
    Event event;
    int64_t iEvent = 0;
    std::map<int64_t, Event> eventMap;
    std::unique_ptr<Chan<uint8_t>> capacity;  // absent: runs are not limited
    std::mutex lock;  // serialises Init, QueuedRun and the queued worker's end test
    RunType rtype = UNQUEUED_TASK;
};

// The task engine for a function void(Event, Args...). The parameter rules are
// checked when compiling; the policy rules at run time.
template <class... Args>
class Tasks : public TasksBase {
public:
    using Func = std::function<void(Event, Args...)>;

    Tasks* Init(Func fn, int64_t eventCapacity, uint32_t capacity, RunType rt) {
        std::lock_guard<std::mutex> l(lock);
        initCommon(static_cast<bool>(fn), eventCapacity, capacity, rt);
        fun = std::move(fn);
        if (rt == QUEUED_TASK) pending = std::make_unique<Chan<std::tuple<Args...>>>(capacity);
        return this;
    }

    // UNQUEUED_TASK only: waits for a free slot without limit, then starts a run.
    void Run(Args... args) {
        requireInit();
        if (rtype == QUEUED_TASK) TasksFatal("can not us gTasks.Run in QUEUED_TASK model");
        if (capacity) capacity->Put(0);
        goUncheckRun(std::tuple<Args...>(std::move(args)...));
    }

    // UNQUEUED_TASK only: waits for a free slot at most timeoutNs. False when the
    // time passed first; nothing is started then.
    bool TryRun(int64_t timeoutNs, Args... args) {
        requireInit();
        if (rtype == QUEUED_TASK) TasksFatal("can not us gTasks.TryRun in QUEUED_TASK model");
        if (capacity && !capacity->PutFor(0, std::chrono::nanoseconds(timeoutNs))) return false;
        goUncheckRun(std::tuple<Args...>(std::move(args)...));
        return true;
    }

    // QUEUED_TASK only: queues a copy of the arguments without waiting. False when
    // the pending queue is full.
    bool QueuedRun(Args... args) {
        requireInit();
        if (rtype == UNQUEUED_TASK) TasksFatal("can not us gTasks.QueuedRun in UNQUEUED_TASK model");
        std::lock_guard<std::mutex> l(lock);
        if (!pending->TryPut(std::tuple<Args...>(std::move(args)...))) return false;
        // The token in `capacity` marks a live queued worker; without one, start it.
        if (capacity->TryPut(0)) {
            wg.Add(1);
            startWorker([this] { checkRun(); });
        }
        return true;
    }

private:
    void goUncheckRun(std::tuple<Args...> a) {
        wg.Add(1);
        auto box = std::make_shared<std::tuple<Args...>>(std::move(a));
        startWorker([this, box] {
            run(*box);
            if (capacity) capacity->Take();
            wg.Done();
        });
    }

    void checkRun() {
        for (;;) {
            {
                std::tuple<Args...> a = pending->Take();
                run(a);
            }
            std::unique_lock<std::mutex> l(lock);
            // Under `lock`, so a request accepted by QueuedRun right now is either
            // seen here or finds no worker token and starts a new worker.
            if (pending->Size() == 0) {
                capacity->Take();
                l.unlock();
                wg.Done();
                return;
            }
        }
    }

    void run(std::tuple<Args...>& a) {
        int64_t id = 0;
        Event ev = rtype == UNQUEUED_TASK ? enterRun(id) : event;
        std::apply([&](Args&... xs) { call(std::move(ev), xs...); }, a);
        if (rtype == UNQUEUED_TASK) leaveRun(id);
    }

    void call(Event ev, Args&... xs) {
        if constexpr (std::is_invocable_v<Func&, Event, Args&&...>) {
            fun(std::move(ev), std::move(xs)...);
        } else {
            fun(std::move(ev), xs...);
        }
    }

    Func fun;
    std::unique_ptr<Chan<std::tuple<Args...>>> pending;  // QUEUED_TASK only
};

// Deducing the argument types of a task function void(Event, P...).
template <class... T>
struct TaskTypeList {};

namespace gtasks_detail {

template <class T>
struct FnSig : FnSig<decltype(&T::operator())> {};
template <class R, class... P>
struct FnSig<R(P...)> {
    using Params = TaskTypeList<P...>;
};
template <class R, class... P>
struct FnSig<R(P...) noexcept> : FnSig<R(P...)> {};
template <class R, class... P>
struct FnSig<R (*)(P...)> : FnSig<R(P...)> {};
template <class R, class... P>
struct FnSig<R (*)(P...) noexcept> : FnSig<R(P...)> {};
template <class C, class R, class... P>
struct FnSig<R (C::*)(P...)> : FnSig<R(P...)> {};
template <class C, class R, class... P>
struct FnSig<R (C::*)(P...) const> : FnSig<R(P...)> {};
template <class C, class R, class... P>
struct FnSig<R (C::*)(P...) noexcept> : FnSig<R(P...)> {};
template <class C, class R, class... P>
struct FnSig<R (C::*)(P...) const noexcept> : FnSig<R(P...)> {};
template <class R, class... P>
struct FnSig<std::function<R(P...)>> : FnSig<R(P...)> {};

template <class T>
inline constexpr bool always_false = false;

template <template <class...> class Tmpl, class L>
struct Rebind {
    static_assert(always_false<L>, "Need at least on \"event Event\" argument.");
};
template <template <class...> class Tmpl, class E, class... P>
struct Rebind<Tmpl, TaskTypeList<E, P...>> {
    static_assert(std::is_same_v<std::decay_t<E>, Event>,
                  "the first argument of a task function must be the event queue (Event)");
    using type = Tmpl<std::decay_t<P>...>;
};

}  // namespace gtasks_detail

// Tmpl instantiated with the decayed parameter types after the Event of F.
template <template <class...> class Tmpl, class F>
using WithTaskArgs =
    typename gtasks_detail::Rebind<Tmpl, typename gtasks_detail::FnSig<std::decay_t<F>>::Params>::type;

template <class F>
using TasksFor = WithTaskArgs<Tasks, F>;
