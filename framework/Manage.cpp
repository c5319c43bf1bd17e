/*
 * Keeps the task list under a shared mutex: Init and RegistTask lock it exclusively, while Join
 * and Broadcast share it to visit each task in registration order.
 */
#include "Manage.h"

#include <mutex>

Manage* Manage::Init() {
    std::unique_lock<std::shared_mutex> l(tlock);
    tasks.clear();
    return this;
}

void Manage::RegistTask(TaskBase* task) {
    std::unique_lock<std::shared_mutex> l(tlock);
    tasks.push_back(task);
}

void Manage::Join() {
    std::shared_lock<std::shared_mutex> l(tlock);
    for (auto* t : tasks) t->Join();
}

int Manage::Broadcast(const std::any& value) {
    std::shared_lock<std::shared_mutex> l(tlock);
    int n = 0;
    for (auto* t : tasks) {
        if (t->Emit(value)) ++n;
    }
    return n;
}

int TaskBase::Broadcast(const std::any& value) {
    // A task with no manager reaches nobody and counts zero.
    return manage ? manage->Broadcast(value) : 0;
}
