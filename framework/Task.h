#pragma once

#include <any>
#include <cstdint>
#include <utility>
#include <vector>

#include "Tasks.h"

class Manage;

// What the registry needs of a task, whatever its argument types.
class TaskBase {
public:
    virtual ~TaskBase() = default;

    // Waits until the task has no live worker.
    virtual void Join() = 0;
    // Puts a value on the task's event queue without waiting; false when refused.
    virtual bool Emit(std::any value) = 0;
    // Puts a value on the task's event queue, waiting for room or a taker.
    virtual void EmitSync(std::any value) = 0;
    // Emits the value to every task of this task's registry.
    int Broadcast(const std::any& value);

    Manage* manage = nullptr;  // the registry this task belongs to
};

// A task engine that knows its registry. Created by Manage::CreateTask.
template <class... Args>
class Task : public TaskBase {
public:
    using Func = typename Tasks<Args...>::Func;

    Task* Init(Func fn, int64_t eventCapacity, uint32_t capacity, RunType rt) {
        tasks.Init(std::move(fn), eventCapacity, capacity, rt);
        return this;
    }
    void Run(Args... args) { tasks.Run(std::move(args)...); }
    bool TryRun(int64_t timeoutNs, Args... args) { return tasks.TryRun(timeoutNs, std::move(args)...); }
    bool QueuedRun(Args... args) { return tasks.QueuedRun(std::move(args)...); }

    void Join() override { tasks.Join(); }
    bool Emit(std::any value) override { return tasks.Emit(std::move(value)); }
    void EmitSync(std::any value) override { tasks.EmitSync(std::move(value)); }

    Event GetEvent() const { return tasks.GetEvent(); }
    RunType GetRunType() const { return tasks.GetRunType(); }
    std::vector<int64_t> EventMapIds() const { return tasks.EventMapIds(); }
    int64_t Live() const { return tasks.Live(); }

    Tasks<Args...> tasks;
};

// Task type for a task function F of the form void(Event, P...).
template <class F>
using TaskFor = WithTaskArgs<Task, F>;
