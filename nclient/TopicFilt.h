#pragma once
// The topic filter: matches each received envelope against the registered topic patterns and
// hands a copy to every matching registration through its own bounded queue and worker.

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Chan.h"
#include "Handlers.h"
#include "Records.h"

// One message on a registration queue.
struct stdMsg {
    std::string Subj;     // the subject it arrived on
    StdHead Head;         // src and topic; the content is left empty
    std::string Content;  // the content, written again as compact JSON
};

class TopicFilt {
public:
    TopicFilt() = default;
    TopicFilt(const TopicFilt&) = delete;
    TopicFilt& operator=(const TopicFilt&) = delete;
    ~TopicFilt();

    TopicFilt* Init(NClient* owner);

    // Adds a registration under subj + "." + pattern and starts its worker. Registrations are
    // never removed.
    void RegistInterestTopic(const std::string& subj, const std::string& pattern, int capacity,
                             SubjHandler handler);

    // Dispatch of one received message (the library's delivery thread). Waits while a matching
    // queue is full.
    void onSubject(const std::string& subj, std::string_view data);

    // Answers on src with topic "rsp" + topic without its first three characters. The request
    // content is not used. False when the topic is too short or the answer was not handed to the
    // connection.
    bool ReplyTo(const std::string& src, const std::string& topic, const Json& reqContent,
                 const Json& rsp);

    // "*" matches one token, ">" one or more up to the end.
    static bool isMatchTopic(const std::string& actual, const std::string& pattern);

    void Lock() { mtx.lock(); }
    void Unlock() { mtx.unlock(); }
    void RLock() { mtx.lock_shared(); }
    void RUnlock() { mtx.unlock_shared(); }
    bool TryLock() { return mtx.try_lock(); }
    bool TryRLock() { return mtx.try_lock_shared(); }

    // Stops the registration workers once their queues are drained.
    void Shutdown();

private:
    // An empty item ends the worker.
    using MsgChan = Chan<std::optional<stdMsg>>;

    void doSubject(std::shared_ptr<MsgChan> ch, SubjHandler handler);

    NClient* client = nullptr;
    std::shared_mutex mtx;
    std::map<std::string, std::vector<std::shared_ptr<MsgChan>>> chMsg;
    std::vector<std::thread> workers;  // guarded by mtx
    bool stopped = false;              // guarded by mtx
};
