#pragma once
// A module's bus client: the connection (NatsWraper) and the topic filter (TopicFilt).

#include <cstdint>
#include <string>
#include <string_view>

#include "Handlers.h"
#include "NatsWraper.h"
#include "Records.h"
#include "TopicFilt.h"

class NClient {
public:
    NClient() = default;
    NClient(const NClient&) = delete;
    NClient& operator=(const NClient&) = delete;
    // Closes for good and stops the workers; registration handlers must be able to return.
    ~NClient();

    // A new client with its request worker running, not yet connected. Empty server and name
    // take "localhost:6000" and "nclient"; capacity bounds the outgoing request queue.
    static NClient* Init(const std::string& server, const std::string& subj, const std::string& name,
                         int capacity);

    // Connects, retrying every 500 ms, and returns once a connection exists.
    void Connect() { wraper.connect(); }

    void Subscribe(const std::string& subj) { wraper.Subscribe(subj); }
    // Subscribes to the module's own subject.
    void SubscribeDefault() { wraper.SubscribeDefault(); }
    bool IsSubscribed(const std::string& subj) const { return wraper.IsSubscribed(subj); }

    bool RequestAs(const std::string& src, const std::string& subj, const std::string& topic,
                   const Json& content, RespHandler handler, int64_t timeoutNs) {
        return wraper.RequestAs(src, subj, topic, content, std::move(handler), timeoutNs);
    }
    bool Request(const std::string& subj, const std::string& topic, const Json& content,
                 RespHandler handler, int64_t timeoutNs) {
        return wraper.Request(subj, topic, content, std::move(handler), timeoutNs);
    }
    bool PublishAs(const std::string& src, const std::string& subj, const std::string& topic,
                   const Json& content) {
        return wraper.PublishAs(src, subj, topic, content);
    }
    bool Publish(const std::string& subj, const std::string& topic, const Json& content) {
        return wraper.Publish(subj, topic, content);
    }

    void Close() { wraper.Close(); }
    const std::string& GetMySubj() const { return wraper.GetMySubj(); }
    const std::string& GetMyBrdSub() const { return wraper.GetMyBrdSub(); }
    bool IsConnected() const { return wraper.IsConnected(); }
    void SetReconnectHandler(ReconnectHandler hdl) { wraper.SetReconnectHandler(std::move(hdl)); }

    void RegistInterestTopic(const std::string& subj, const std::string& pattern, int capacity,
                             SubjHandler handler) {
        filt.RegistInterestTopic(subj, pattern, capacity, std::move(handler));
    }
    bool ReplyTo(const std::string& src, const std::string& topic, const Json& reqContent,
                 const Json& rsp) {
        return filt.ReplyTo(src, topic, reqContent, rsp);
    }
    TopicFilt* GetTopicFilt() { return &filt; }

    void Lock() { filt.Lock(); }
    void Unlock() { filt.Unlock(); }
    void RLock() { filt.RLock(); }
    void RUnlock() { filt.RUnlock(); }
    bool TryLock() { return filt.TryLock(); }
    bool TryRLock() { return filt.TryRLock(); }

    // A received message, handed over by the subscription callback.
    void onSubject(const std::string& subj, std::string_view data) { filt.onSubject(subj, data); }

private:
    NatsWraper wraper;
    TopicFilt filt;
};
