#pragma once
// A plain libnats connection that plays the other side of the bus in tests: it records what
// arrives on its subscriptions and sends raw bytes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nats/nats.h>

class BusPeer {
public:
    struct Msg {
        std::string subj;
        std::string data;
    };

    explicit BusPeer(const std::string& url) {
        natsOptions* o = nullptr;
        natsOptions_Create(&o);
        natsOptions_SetURL(o, url.c_str());
        natsOptions_SetSendAsap(o, true);
        // Back quickly after a server restart, before the client under test.
        natsOptions_SetReconnectWait(o, 50);
        natsOptions_SetMaxReconnect(o, -1);
        natsOptions_SetReconnectJitter(o, 0, 0);
        ok_ = natsConnection_Connect(&nc_, o) == NATS_OK;
        natsOptions_Destroy(o);
    }
    ~BusPeer() {
        if (nc_) natsConnection_Close(nc_);
        {
            // Closing ends the subscriptions; wait until their last callback returned.
            std::unique_lock<std::mutex> l(m_);
            cv_.wait_for(l, std::chrono::seconds(5), [&] { return live_ == 0; });
        }
        for (auto* s : subs_) natsSubscription_Destroy(s);
        if (nc_) natsConnection_Destroy(nc_);
    }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool Ok() const { return ok_; }
    natsConnection* Conn() { return nc_; }

    // Records every message on subj; nothing is ever answered.
    bool Subscribe(const std::string& subj) {
        natsSubscription* s = nullptr;
        if (natsConnection_Subscribe(&s, nc_, subj.c_str(), &BusPeer::onMsg, this) != NATS_OK) return false;
        subs_.push_back(s);
        {
            std::lock_guard<std::mutex> l(m_);
            live_++;
        }
        natsSubscription_SetOnCompleteCB(s, &BusPeer::onDone, this);
        return natsConnection_Flush(nc_) == NATS_OK;
    }

    bool Publish(const std::string& subj, const std::string& data) {
        return natsConnection_Publish(nc_, subj.c_str(), data.data(), static_cast<int>(data.size())) == NATS_OK &&
               natsConnection_Flush(nc_) == NATS_OK;
    }

    // The reply's bytes, or nothing on a time-out or error.
    std::optional<std::string> Request(const std::string& subj, const std::string& data, int64_t timeoutMs) {
        natsMsg* r = nullptr;
        natsStatus s = natsConnection_Request(&r, nc_, subj.c_str(), data.data(), static_cast<int>(data.size()),
                                              timeoutMs);
        if (s != NATS_OK) return std::nullopt;
        std::string out(natsMsg_GetData(r), natsMsg_GetDataLength(r));
        natsMsg_Destroy(r);
        return out;
    }

    // Waits until at least n messages arrived; returns a copy of all of them.
    std::vector<Msg> WaitFor(size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, limit, [&] { return msgs_.size() >= n; });
        return msgs_;
    }
    std::vector<Msg> Messages() {
        std::lock_guard<std::mutex> l(m_);
        return msgs_;
    }

private:
    static void onDone(void* closure) {
        auto* self = static_cast<BusPeer*>(closure);
        std::lock_guard<std::mutex> l(self->m_);
        self->live_--;
        self->cv_.notify_all();
    }

    static void onMsg(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* self = static_cast<BusPeer*>(closure);
        {
            std::lock_guard<std::mutex> l(self->m_);
            self->msgs_.push_back({natsMsg_GetSubject(msg),
                                   std::string(natsMsg_GetData(msg), natsMsg_GetDataLength(msg))});
        }
        self->cv_.notify_all();
        natsMsg_Destroy(msg);
    }

    natsConnection* nc_ = nullptr;
    std::vector<natsSubscription*> subs_;
    bool ok_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Msg> msgs_;
    int live_ = 0;
};
