/*
 * Holds the non-template side of the task engine: a replaceable fatal-error path, a WaitGroup that
 * counts live workers, and the TasksBase steps that Tasks<Args...> builds on. These steps are Init
 * checks, event emission, the registry of unqueued runs and the launch of detached workers.
 */
#include "Tasks.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::mutex g_fatalMu;
std::function<void(const std::string&)> g_fatalHandler;

}  // namespace

void SetFatalHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> l(g_fatalMu);
    g_fatalHandler = std::move(handler);
}

void TasksFatal(const std::string& msg) {
    std::function<void(const std::string&)> h;
    {
        std::lock_guard<std::mutex> l(g_fatalMu);
        // The handler is copied under the mutex and called after it is released; a handler that
        // called SetFatalHandler would otherwise deadlock on g_fatalMu.
        h = g_fatalHandler;
    }
    if (h) {
        h(msg);
    } else {
        std::fprintf(stderr, "%s\n", msg.c_str());
    }
    // Other workers may still be running: skip static destructors, keep the output.
    std::fflush(nullptr);
    std::_Exit(1);
}

void WaitGroup::Add(int64_t n) {
    std::lock_guard<std::mutex> l(m_);
    n_ += n;
    if (n_ < 0) TasksFatal("negative WaitGroup counter");
    // Add can also bring the count back to zero, as with Add(2) followed by Add(-2), so waiters
    // are woken here as well.
    if (n_ == 0) cv_.notify_all();
}

void WaitGroup::Done() {
    // Notify while holding the mutex: a waiter may destroy the group as soon as it
    // returns, which it cannot do before the mutex is released.
    std::lock_guard<std::mutex> l(m_);
    if (--n_ < 0) TasksFatal("negative WaitGroup counter");
    if (n_ == 0) cv_.notify_all();
}

void WaitGroup::Wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return n_ == 0; });
}

int64_t WaitGroup::Count() const {
    std::lock_guard<std::mutex> l(m_);
    return n_;
}

void TasksBase::Join() { wg.Wait(); }

bool TasksBase::Emit(std::any value) {
    requireInit();
    // With an event capacity of 0 this succeeds only while some run is already blocked in Take on
    // the queue.
    return event->TryPut(std::move(value));
}

void TasksBase::EmitSync(std::any value) {
    requireInit();
    event->Put(std::move(value));
}

std::vector<int64_t> TasksBase::EventMapIds() const {
    std::shared_lock<std::shared_mutex> l(rwlock);
    std::vector<int64_t> ids;
    for (const auto& [id, ev] : eventMap) ids.push_back(id);
    return ids;
}

void TasksBase::initCommon(bool hasFunction, int64_t eventCapacity, uint32_t cap, RunType rt) {
    // A non-null event is the sign that Init has already run.
    if (event) TasksFatal("Tasks can only be init once.");
    if (!hasFunction) TasksFatal("Argument should be a function");
    if (eventCapacity < 0) TasksFatal("event capacity can not be negative");
    if (rt != QUEUED_TASK && rt != UNQUEUED_TASK) TasksFatal("unknown RunType " + std::to_string(rt));
    if (rt == QUEUED_TASK && cap == 0) TasksFatal("capacity can not be zero in QUEUED_TASK model");
    // An eventCapacity of 0 makes the event queue a rendezvous channel.
    event = std::make_shared<Chan<std::any>>(static_cast<size_t>(eventCapacity));
    rtype = rt;
    if (rt == QUEUED_TASK) {
        // In QUEUED_TASK the capacity argument sizes the pending queue instead, and this one-slot
        // channel holds the token of the single live worker.
        capacity = std::make_unique<Chan<uint8_t>>(1);
    } else if (cap >= 1) {
        // With cap 0 no channel is made, which leaves unqueued runs unlimited.
        capacity = std::make_unique<Chan<uint8_t>>(cap);
    }
}

void TasksBase::requireInit() const {
    if (!event) TasksFatal("Tasks is not init");
}

Event TasksBase::enterRun(int64_t& id) {
    std::unique_lock<std::shared_mutex> l(rwlock);
    // Ids start at 1 and only grow. Every run maps to the same event queue, so the map records
    // only which runs are live.
    id = ++iEvent;
    eventMap[id] = event;
    return eventMap[id];
}

void TasksBase::leaveRun(int64_t id) {
    std::unique_lock<std::shared_mutex> l(rwlock);
    eventMap.erase(id);
}

void TasksBase::startWorker(std::function<void()> body) {
    try {
        // The thread is detached, so completion is tracked only through wg, which callers
        // increment before they start the worker.
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        TasksFatal(std::string("can not start a task worker: ") + e.what());
    }
}
