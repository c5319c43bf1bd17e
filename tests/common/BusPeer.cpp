#include "BusPeer.h"

#include <thread>

BusPeer::BusPeer(const std::string& url) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (natsConnection_ConnectTo(&nc_, url.c_str()) != NATS_OK) {
        nc_ = nullptr;
        if (std::chrono::steady_clock::now() > until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

BusPeer::~BusPeer() {
    for (auto* s : subs_) {
        natsSubscription_Unsubscribe(s);
        natsSubscription_Destroy(s);
    }
    if (nc_ != nullptr) {
        natsConnection_Close(nc_);
        natsConnection_Destroy(nc_);
    }
}

void BusPeer::onMsg(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    auto* box = static_cast<Box*>(closure);
    std::string data(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
    if (box->echo && natsMsg_GetReply(msg) != nullptr) {
        natsConnection_Publish(nc, natsMsg_GetReply(msg), data.data(), static_cast<int>(data.size()));
    }
    natsMsg_Destroy(msg);
    {
        std::lock_guard<std::mutex> l(box->peer->mu_);
        box->peer->got_[box->subj].push_back(std::move(data));
    }
    box->peer->cv_.notify_all();
}

bool BusPeer::Listen(const std::string& subj, bool echo) {
    if (nc_ == nullptr) return false;
    boxes_.push_back(std::make_unique<Box>(Box{this, subj, echo}));
    natsSubscription* sub = nullptr;
    if (natsConnection_Subscribe(&sub, nc_, subj.c_str(), &BusPeer::onMsg, boxes_.back().get()) != NATS_OK)
        return false;
    subs_.push_back(sub);
    return natsConnection_Flush(nc_) == NATS_OK;
}

std::optional<std::string> BusPeer::Next(const std::string& subj, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, timeout, [&] { return !got_[subj].empty(); })) return std::nullopt;
    std::string v = std::move(got_[subj].front());
    got_[subj].pop_front();
    return v;
}

std::vector<std::string> BusPeer::Drain(const std::string& subj) {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<std::string> out(got_[subj].begin(), got_[subj].end());
    got_[subj].clear();
    return out;
}

std::optional<std::string> BusPeer::Request(const std::string& subj, const std::string& data,
                                            std::chrono::milliseconds timeout) {
    if (nc_ == nullptr) return std::nullopt;
    natsMsg* reply = nullptr;
    if (natsConnection_Request(&reply, nc_, subj.c_str(), data.data(), static_cast<int>(data.size()),
                               static_cast<int64_t>(timeout.count())) != NATS_OK)
        return std::nullopt;
    std::string out(natsMsg_GetData(reply), static_cast<size_t>(natsMsg_GetDataLength(reply)));
    natsMsg_Destroy(reply);
    return out;
}

bool BusPeer::Publish(const std::string& subj, const std::string& data) {
    if (nc_ == nullptr) return false;
    return natsConnection_Publish(nc_, subj.c_str(), data.data(), static_cast<int>(data.size())) == NATS_OK &&
           natsConnection_Flush(nc_) == NATS_OK;
}
