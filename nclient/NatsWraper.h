#pragma once
// The connection part of the bus client: one connection kept alive for the life of the process,
// the module's own and broadcast subjects, plain publications and queued requests.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <nats/nats.h>

#include "Handlers.h"
#include "Queue.h"
#include "Records.h"

// The connected flag and its reader-writer lock.
class NatsState {
public:
    bool Read() const {
        std::shared_lock<std::shared_mutex> l(mtx);
        return connected;
    }
    void Write(bool flag) {
        std::unique_lock<std::shared_mutex> l(mtx);
        connected = flag;
    }

private:
    mutable std::shared_mutex mtx;
    bool connected = false;
};

// One queued request.
struct RequestMsg {
    RespHandler Handler;
    std::string Subj;
    StdHead Data;
    int64_t timeout = 0;  // nanoseconds
};

// The broadcast form of a subject: every ".local." becomes ".broadcast.".
std::string TransLocal2Brd(const std::string& subj);

class NatsWraper {
public:
    NatsWraper() = default;
    NatsWraper(const NatsWraper&) = delete;
    NatsWraper& operator=(const NatsWraper&) = delete;
    ~NatsWraper();

    // Fills in the settings; empty server and name take "localhost:6000" and "nclient".
    NatsWraper* Init(const std::string& server, const std::string& subj, const std::string& name,
                     int capacity, NClient* client);

    // Starts the request worker; it runs until this object is destroyed.
    void StartRequestService();

    // Connects, retrying every 500 ms, and returns once a connection exists.
    void connect();

    // A plain asynchronous subscription whose messages go to the topic filter. A failure ends
    // the program.
    void Subscribe(const std::string& subj);
    // Subscribes to the module's own subject.
    void SubscribeDefault();
    // Whether the current connection holds a live subscription to subj. A reconnection by the
    // library keeps subscriptions; a connection made anew after a close has none.
    bool IsSubscribed(const std::string& subj) const;

    bool RequestAs(const std::string& src, const std::string& subj, const std::string& topic,
                   const Json& content, RespHandler handler, int64_t timeoutNs);
    bool Request(const std::string& subj, const std::string& topic, const Json& content,
                 RespHandler handler, int64_t timeoutNs);
    bool PublishAs(const std::string& src, const std::string& subj, const std::string& topic,
                   const Json& content);
    bool Publish(const std::string& subj, const std::string& topic, const Json& content);

    // Closes the connection if it is usable; the closed handler then connects again.
    void Close();

    const std::string& GetMySubj() const { return mySubj; }
    const std::string& GetMyBrdSub() const { return myBrdSub; }
    bool IsConnected() const { return NatsState.Read(); }

    void SetReconnectHandler(ReconnectHandler hdl);

    // Closes for good: no reconnection, request worker stopped, library callbacks finished.
    // Called before the topic filter goes away.
    void Shutdown();

private:
    // One library connection with the subscriptions made on it; both are destroyed together.
    struct Conn {
        natsConnection* nc = nullptr;
        std::mutex subMtx;
        std::vector<natsSubscription*> subs;
        bool closedDone = false;  // its closed handler finished; guarded by connMtx
        ~Conn();
    };

    std::shared_ptr<Conn> current() const;
    bool isCurrent(natsConnection* nc) const;
    void requestService();
    void runHook();

    static void onConnect(natsConnection* nc, void* closure);
    static void onDisconnect(natsConnection* nc, void* closure);
    static void onReconnect(natsConnection* nc, void* closure);
    static void onClose(natsConnection* nc, void* closure);
    static void onErr(natsConnection* nc, natsSubscription* sub, natsStatus err, void* closure);
    static void onSubject(natsConnection* nc, natsSubscription* sub, natsMsg* msg, void* closure);
    static void onSubComplete(void* closure);

    Queue requests;
    std::shared_ptr<Conn> NConn;  // guarded by connMtx
    NClient* client = nullptr;
    ::NatsState NatsState;
    std::string server;
    std::string mySubj;
    std::string myName;
    std::string myBrdSub;
    ReconnectHandler recnnHdl;
    std::mutex recnnLck;

    // Lifetime bookkeeping for the library's threads.
    mutable std::mutex connMtx;
    std::condition_variable connCv;
    std::vector<std::shared_ptr<Conn>> retired;  // closed connections, destroyed off their callback
    bool stopping = false;
    bool loopRunning = false;
    int activeSubs = 0;                // subscriptions whose last callback has not finished
    std::thread worker;
};
