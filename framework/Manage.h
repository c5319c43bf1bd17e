#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "Task.h"

// The registry of every task of the process, in creation order. Tasks are never
// removed. The registry owns the tasks it created; destroy it only once they are
// done (in the manager it lives as long as the process).
class Manage {
public:
    Manage() = default;
    Manage(const Manage&) = delete;
    Manage& operator=(const Manage&) = delete;

    // Makes the task list empty.
    Manage* Init();

    // Creates a task for fn (a function pointer, lambda or std::function taking the
    // event queue first), initialises it and registers it.
    template <class F>
    TaskFor<F>* CreateTask(F&& fn, int64_t eventCapacity, uint32_t capacity, RunType rt) {
        using T = TaskFor<F>;
        auto owned = std::make_unique<T>();
        T* task = owned.get();
        task->Init(typename T::Func(std::forward<F>(fn)), eventCapacity, capacity, rt);
        task->manage = this;
        {
            std::lock_guard<std::mutex> l(createdMu);
            created.push_back(std::move(owned));
        }
        RegistTask(task);
        return task;
    }

    void RegistTask(TaskBase* task);

    // Waits for every registered task. The read lock is held during the whole wait,
    // so tasks must all be created before.
    void Join();

    // Emits the value to every registered task without waiting; returns how many
    // event queues took it.
    int Broadcast(const std::any& value);

private:
    std::shared_mutex tlock;
    std::vector<TaskBase*> tasks;

    // Kept apart from `tasks` so that `tlock` is not needed to free them.
    std::mutex createdMu;
    std::vector<std::unique_ptr<TaskBase>> created;
};
