/*
 * Wraps a Chan of any values behind a capacity check and a nanosecond timeout; every call made
 * before Init ends the program.
 */
#include "Queue.h"

#include <chrono>
#include <string>

#include "Tasks.h"

Queue* Queue::Init(int capacity) {
    if (capacity < 0) TasksFatal("Queue capacity can not be negative");
    queue = std::make_unique<Chan<std::any>>(static_cast<size_t>(capacity));
    return this;
}

bool Queue::EnQueue(std::any value, int64_t timeoutNs) {
    if (!queue) TasksFatal("Queue is not init");
    // A timeout of zero or less turns into a TryPut, which never waits.
    return queue->PutFor(std::move(value), std::chrono::nanoseconds(timeoutNs));
}

std::any Queue::DeQueueBlock() {
    if (!queue) TasksFatal("Queue is not init");
    return queue->Take();
}
