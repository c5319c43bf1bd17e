#pragma once

#include <any>
#include <cstdint>
#include <memory>

#include "Chan.h"

// A bounded blocking queue of any values with a timed put; carries the bus client's
// outgoing requests.
class Queue {
public:
    // Creates the queue; capacity 0 makes every put wait for a taker.
    Queue* Init(int capacity);

    // Puts the value, waiting for room at most timeoutNs nanoseconds. False when the
    // time passed first; the value is then dropped.
    bool EnQueue(std::any value, int64_t timeoutNs);

    // Takes the next value, waiting as long as needed.
    std::any DeQueueBlock();

private:
    std::unique_ptr<Chan<std::any>> queue;
};
