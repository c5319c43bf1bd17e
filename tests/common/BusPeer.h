#pragma once
// A bus peer on plain libnats, independent of our client: it listens on subjects (answering bus
// requests with an echo unless told not to), sends bus requests and publications.

#include <chrono>
#include <condition_variable>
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
    // Connects, retrying for up to a few seconds; Connected() tells whether it worked.
    explicit BusPeer(const std::string& url);
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool Connected() const { return nc_ != nullptr; }

    // Collects every message on subj; bus requests get their own bytes back when echo is true.
    bool Listen(const std::string& subj, bool echo = true);
    // The next message collected on subj, waiting at most timeout.
    std::optional<std::string> Next(const std::string& subj, std::chrono::milliseconds timeout);
    // Everything collected on subj so far (taken out).
    std::vector<std::string> Drain(const std::string& subj);

    // A bus request; the reply's bytes, or nullopt on time-out or error.
    std::optional<std::string> Request(const std::string& subj, const std::string& data,
                                       std::chrono::milliseconds timeout);
    bool Publish(const std::string& subj, const std::string& data);

private:
    struct Box {
        BusPeer* peer;
        std::string subj;
        bool echo;
    };
    static void onMsg(natsConnection* nc, natsSubscription* sub, natsMsg* msg, void* closure);

    natsConnection* nc_ = nullptr;
    std::vector<natsSubscription*> subs_;
    std::vector<std::unique_ptr<Box>> boxes_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, std::deque<std::string>> got_;
};
