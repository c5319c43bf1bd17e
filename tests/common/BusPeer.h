#pragma once
// A bus peer on plain libnats, independent of our client: it records what arrives on its
// subscriptions (optionally answering bus requests with an echo), and sends raw bytes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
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

    // Connects, retrying for a few seconds while the server comes up; it reconnects quickly
    // after a server restart.
    explicit BusPeer(const std::string& url);
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool Ok() const { return nc_ != nullptr; }
    natsConnection* Conn() { return nc_; }

    // Records every message on subj; bus requests get their own bytes back when echo is true.
    bool Subscribe(const std::string& subj, bool echo = false);

    bool Publish(const std::string& subj, const std::string& data);
    // The reply's bytes, or nothing on a time-out or error.
    std::optional<std::string> Request(const std::string& subj, const std::string& data, int64_t timeoutMs);

    // Every message so far, in arrival order, over all subscriptions.
    std::vector<Msg> Messages();
    // Waits until at least n messages arrived in all; returns all of them.
    std::vector<Msg> WaitFor(size_t n, std::chrono::milliseconds limit);

    // Per subject: the next message not yet taken, waiting at most limit.
    std::optional<std::string> Next(const std::string& subj, std::chrono::milliseconds limit);
    // Per subject: takes everything not yet taken.
    std::vector<std::string> Drain(const std::string& subj);

private:
    struct Sub {
        BusPeer* peer;
        bool echo;
    };
    static void onMsg(natsConnection* nc, natsSubscription* sub, natsMsg* msg, void* closure);
    static void onDone(void* closure);

    natsConnection* nc_ = nullptr;
    std::vector<natsSubscription*> subs_;
    std::vector<std::unique_ptr<Sub>> subInfo_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Msg> msgs_;
    std::map<std::string, std::deque<std::string>> untaken_;
    int live_ = 0;
};
