#pragma once

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Wakes a thread that waits on several channels at once. The flag is sticky, so a
// put that lands between the waiter's poll and its wait is not lost.
class ChanSignal {
public:
    void Notify() {
        std::lock_guard<std::mutex> l(m_);
        fired_ = true;
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> l(m_);
        fired_ = false;
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return fired_; });
    }
    // False when the deadline passed without a notification.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_until(l, deadline, [this] { return fired_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool fired_ = false;
};

// A bounded blocking channel. Capacity N >= 1 buffers N values; capacity 0 is a
// rendezvous: a put completes only once a taker has the value.
template <class T>
class Chan {
public:
    explicit Chan(size_t capacity = 0) : cap_(capacity) {}
    Chan(const Chan&) = delete;
    Chan& operator=(const Chan&) = delete;

    size_t Capacity() const { return cap_; }

    // Values buffered; a rendezvous channel never holds any.
    size_t Size() const {
        std::lock_guard<std::mutex> l(m_);
        return cap_ == 0 ? 0 : buf_.size();
    }

    void Put(T v) { put(std::move(v), std::nullopt); }

    template <class Rep, class Period>
    bool PutFor(T v, std::chrono::duration<Rep, Period> d) {
        if (d <= d.zero()) return TryPut(std::move(v));
        return put(std::move(v), std::chrono::steady_clock::now() + d);
    }

    // Never waits: needs free room, or on a rendezvous channel a taker already waiting.
    bool TryPut(T v) {
        std::unique_lock<std::mutex> l(m_);
        if (cap_ == 0) {
            if (takers_ <= buf_.size()) return false;
        } else if (buf_.size() >= cap_) {
            return false;
        }
        buf_.push_back(Item{nextId_++, std::move(v)});
        notEmpty_.notify_one();
        notifyWatchers();
        return true;
    }

    T Take() { return *take(std::nullopt); }

    std::optional<T> TryTake() {
        std::lock_guard<std::mutex> l(m_);
        if (buf_.empty()) return std::nullopt;
        return popFront();
    }

    template <class Rep, class Period>
    std::optional<T> TakeFor(std::chrono::duration<Rep, Period> d) {
        if (d <= d.zero()) return TryTake();
        return take(std::chrono::steady_clock::now() + d);
    }

    void AddWatcher(const std::shared_ptr<ChanSignal>& s) {
        std::lock_guard<std::mutex> l(m_);
        watchers_.push_back(s);
    }
    void RemoveWatcher(const std::shared_ptr<ChanSignal>& s) {
        std::lock_guard<std::mutex> l(m_);
        auto it = std::find(watchers_.begin(), watchers_.end(), s);
        if (it != watchers_.end()) watchers_.erase(it);
    }

private:
    struct Item {
        uint64_t id;
        T value;
    };

    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    bool present(uint64_t id) const {
        return std::any_of(buf_.begin(), buf_.end(), [id](const Item& i) { return i.id == id; });
    }

    bool put(T v, Deadline deadline) {
        std::unique_lock<std::mutex> l(m_);
        if (cap_ > 0) {
            auto room = [this] { return buf_.size() < cap_; };
            if (deadline) {
                if (!notFull_.wait_until(l, *deadline, room)) return false;
            } else {
                notFull_.wait(l, room);
            }
            buf_.push_back(Item{nextId_++, std::move(v)});
            notEmpty_.notify_one();
            notifyWatchers();
            return true;
        }
        // Rendezvous: offer the value, then wait until someone took it. On timeout
        // the offer is withdrawn, unless a taker got it in the meantime.
        uint64_t id = nextId_++;
        buf_.push_back(Item{id, std::move(v)});
        notEmpty_.notify_one();
        notifyWatchers();
        auto taken = [this, id] { return !present(id); };
        if (deadline) {
            if (taken_.wait_until(l, *deadline, taken)) return true;
            auto it = std::find_if(buf_.begin(), buf_.end(), [id](const Item& i) { return i.id == id; });
            buf_.erase(it);
            return false;
        }
        taken_.wait(l, taken);
        return true;
    }

    std::optional<T> take(Deadline deadline) {
        std::unique_lock<std::mutex> l(m_);
        auto ready = [this] { return !buf_.empty(); };
        ++takers_;
        bool ok = true;
        if (deadline) {
            ok = notEmpty_.wait_until(l, *deadline, ready);
        } else {
            notEmpty_.wait(l, ready);
        }
        --takers_;
        if (!ok) return std::nullopt;
        return popFront();
    }

    // Caller holds m_ and buf_ is not empty.
    T popFront() {
        T v = std::move(buf_.front().value);
        buf_.pop_front();
        if (cap_ > 0) {
            notFull_.notify_one();
        } else {
            taken_.notify_all();
        }
        return v;
    }

    void notifyWatchers() {
        for (auto& w : watchers_) w->Notify();
    }

    mutable std::mutex m_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::condition_variable taken_;
    std::deque<Item> buf_;
    size_t cap_;
    size_t takers_ = 0;  // threads blocked in Take/TakeFor
    uint64_t nextId_ = 0;
    std::vector<std::shared_ptr<ChanSignal>> watchers_;
};

// A task's event queue. By convention the text "quit" (std::string) asks the
// reading worker to stop.
using Event = std::shared_ptr<Chan<std::any>>;

// Waits for a value on either channel and returns 0 when it came from a, 1 from b.
// The other optional is left untouched. A waiter here does not count as a taker for
// TryPut on a rendezvous channel; a blocking Put or PutFor reaches it.
template <class A, class B>
int SelectTake(Chan<A>& a, std::optional<A>& va, Chan<B>& b, std::optional<B>& vb) {
    auto sig = std::make_shared<ChanSignal>();
    a.AddWatcher(sig);
    b.AddWatcher(sig);
    int which = -1;
    while (which < 0) {
        sig->Reset();
        if (auto x = a.TryTake()) {
            va = std::move(x);
            which = 0;
        } else if (auto y = b.TryTake()) {
            vb = std::move(y);
            which = 1;
        } else {
            sig->Wait();
        }
    }
    a.RemoveWatcher(sig);
    b.RemoveWatcher(sig);
    return which;
}
