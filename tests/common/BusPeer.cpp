/*
 * Wraps a plain libnats connection for tests: the constructor connects with retries, Subscribe
 * registers callbacks that record each incoming message, and the query methods read those records
 * under one mutex. Incoming messages arrive on libnats threads in onMsg, which appends each to the
 * arrival-ordered list msgs_ and to the per-subject queue untaken_, then wakes every waiter on
 * cv_. Messages and WaitFor see the whole history, while Next and Drain consume the per-subject
 * queues, so the two views are independent. Each registered subscription raises live_ and onDone
 * lowers it, which lets the destructor wait for callbacks before destroying subscriptions.
 */
#include "BusPeer.h"

#include <thread>

BusPeer::BusPeer(const std::string& url) {
    // The five-second budget covers only the first connection; once connected, the unlimited
    // reconnect setting keeps the peer following server restarts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        natsOptions* o = nullptr;
        natsOptions_Create(&o);
        natsOptions_SetURL(o, url.c_str());
        natsOptions_SetSendAsap(o, true);
        // Reconnects every 50 ms with no jitter, so a test that restarts the server sees the peer
        // back quickly.
        natsOptions_SetReconnectWait(o, 50);
        natsOptions_SetMaxReconnect(o, -1);
        natsOptions_SetReconnectJitter(o, 0, 0);
        // The options are destroyed right after each attempt, success or not; every loop pass
        // builds fresh ones.
        const bool ok = natsConnection_Connect(&nc_, o) == NATS_OK;
        natsOptions_Destroy(o);
        if (ok) return;
        // A failed attempt leaves nc_ null, which Ok and every sending method treat as not
        // connected.
        nc_ = nullptr;
        if (std::chrono::steady_clock::now() > until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

BusPeer::~BusPeer() {
    if (nc_ != nullptr) natsConnection_Close(nc_);
    {
        // Closing ends the subscriptions; wait until their last callback returned.
        std::unique_lock<std::mutex> l(m_);
        // Waits at most five seconds; after that the subscriptions are destroyed even if live_ has
        // not reached zero.
        cv_.wait_for(l, std::chrono::seconds(5), [&] { return live_ == 0; });
    }
    for (auto* s : subs_) natsSubscription_Destroy(s);
    if (nc_ != nullptr) natsConnection_Destroy(nc_);
}

bool BusPeer::Subscribe(const std::string& subj, bool echo) {
    if (nc_ == nullptr) return false;
    // The Sub record is the callback closure, so subInfo_ owns it for the peer's life; the
    // unique_ptr keeps its address fixed when the vector grows.
    subInfo_.push_back(std::make_unique<Sub>(Sub{this, echo}));
    natsSubscription* s = nullptr;
    if (natsConnection_Subscribe(&s, nc_, subj.c_str(), &BusPeer::onMsg, subInfo_.back().get()) != NATS_OK)
        return false;
    subs_.push_back(s);
    {
        std::lock_guard<std::mutex> l(m_);
        // live_ is raised only once the subscription exists, matching the onDone callback
        // registered next.
        live_++;
    }
    natsSubscription_SetOnCompleteCB(s, &BusPeer::onDone, this);
    // Flushing waits for the server round trip, so the subscription is in place before a test
    // publishes to it.
    return natsConnection_Flush(nc_) == NATS_OK;
}

void BusPeer::onDone(void* closure) {
    auto* self = static_cast<BusPeer*>(closure);
    std::lock_guard<std::mutex> l(self->m_);
    self->live_--;
    self->cv_.notify_all();
}

void BusPeer::onMsg(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    auto* info = static_cast<Sub*>(closure);
    BusPeer* self = info->peer;
    std::string subj = natsMsg_GetSubject(msg);
    std::string data(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
    // Echo answers only messages that carry a reply subject, that is requests; plain publishes are
    // just recorded.
    if (info->echo && natsMsg_GetReply(msg) != nullptr)
        natsConnection_Publish(nc, natsMsg_GetReply(msg), data.data(), static_cast<int>(data.size()));
    natsMsg_Destroy(msg);
    {
        std::lock_guard<std::mutex> l(self->m_);
        // Each message lands in both views: untaken_ for Next and Drain to consume, msgs_ as the
        // full history.
        self->untaken_[subj].push_back(data);
        self->msgs_.push_back({std::move(subj), std::move(data)});
    }
    self->cv_.notify_all();
}

bool BusPeer::Publish(const std::string& subj, const std::string& data) {
    if (nc_ == nullptr) return false;
    return natsConnection_Publish(nc_, subj.c_str(), data.data(), static_cast<int>(data.size())) == NATS_OK &&
           natsConnection_Flush(nc_) == NATS_OK;
}

std::optional<std::string> BusPeer::Request(const std::string& subj, const std::string& data, int64_t timeoutMs) {
    if (nc_ == nullptr) return std::nullopt;
    natsMsg* r = nullptr;
    if (natsConnection_Request(&r, nc_, subj.c_str(), data.data(), static_cast<int>(data.size()), timeoutMs) !=
        NATS_OK)
        return std::nullopt;
    std::string out(natsMsg_GetData(r), static_cast<size_t>(natsMsg_GetDataLength(r)));
    natsMsg_Destroy(r);
    return out;
}

std::vector<BusPeer::Msg> BusPeer::Messages() {
    std::lock_guard<std::mutex> l(m_);
    return msgs_;
}

std::vector<BusPeer::Msg> BusPeer::WaitFor(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(m_);
    // On timeout it still returns whatever arrived, so callers compare the size with n.
    cv_.wait_for(l, limit, [&] { return msgs_.size() >= n; });
    return msgs_;
}

std::optional<std::string> BusPeer::Next(const std::string& subj, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> l(m_);
    // operator[] creates an empty queue for a subject not seen yet, so asking for it simply waits
    // and times out.
    if (!cv_.wait_for(l, limit, [&] { return !untaken_[subj].empty(); })) return std::nullopt;
    std::string v = std::move(untaken_[subj].front());
    untaken_[subj].pop_front();
    return v;
}

std::vector<std::string> BusPeer::Drain(const std::string& subj) {
    std::lock_guard<std::mutex> l(m_);
    auto& q = untaken_[subj];
    std::vector<std::string> out(q.begin(), q.end());
    q.clear();
    return out;
}
