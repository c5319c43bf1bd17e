/*
 * Holds one module's connection to a NATS server, its subscriptions and a worker that sends queued
 * requests. connect retries every 500 ms, stores the new connection in NConn and moves any earlier
 * one into retired, which is emptied on the next connect or in Shutdown. Callers take a shared_ptr
 * copy through current, so a replaced connection stays valid while in use. The library's callbacks
 * keep NatsState up to date, and onClose runs the connect loop again unless Shutdown has begun.
 * Shutdown must run before the object goes away: it stops the loop, closes the connection, waits
 * for the last callbacks and ends the worker.
 */
#include "NatsWraper.h"

#include <chrono>
#include <utility>

#include "Loger.h"
#include "NClient.h"

namespace {

constexpr const char* kDefaultServer = "localhost:6000";
constexpr const char* kDefaultName = "nclient";
constexpr const char* kConnectTopic = "brd.nats.connect";

// The library itself retries a lost connection up to 60 times about 2 s apart, so roughly two
// minutes pass before the connection closes and onClose starts the own retry loop.
constexpr int kMaxReconnect = 60;
constexpr int64_t kReconnectWaitMs = 2000;
constexpr int64_t kReconnectJitterMs = 100;
constexpr int64_t kReconnectJitterTlsMs = 1000;
constexpr int64_t kConnectTimeoutMs = 2000;
constexpr int64_t kPingIntervalMs = 2 * 60 * 1000;
constexpr int kMaxPingsOut = 2;
constexpr int kReconnectBufSize = 1024 * 1024;
// Per subscription, at most 524288 messages or 64 MiB may wait for the callback before the library
// drops messages.
constexpr int kPendingMsgs = 524288;
constexpr int kPendingBytes = 67108864;
constexpr auto kRetryPause = std::chrono::milliseconds(500);
// Upper bound on waiting for the library's last callbacks when the client goes away.
constexpr auto kShutdownWait = std::chrono::seconds(10);

// Queued by Shutdown to end the request worker; nothing else puts it there.
struct StopRequests {};

// Adds the library's last error text when it is non-empty and differs from the status text.
std::string statusText(natsStatus s) {
    std::string text = natsStatus_GetText(s);
    const char* last = nats_GetLastError(nullptr);
    if (last && *last && text != last) text += ": " + std::string(last);
    return text;
}

// Rounds up to whole milliseconds: 1 ns gives 1 ms, 1,500,000 ns gives 2 ms, and zero or negative
// gives 0.
int64_t nsToMs(int64_t ns) {
    if (ns <= 0) return 0;
    return (ns + 999999) / 1000000;
}

}  // namespace

// Replaces every ".local." with ".broadcast.", scanning on after each match:
// "qviot.local.QV_EDGE_MGT" becomes "qviot.broadcast.QV_EDGE_MGT", and a subject without ".local."
// comes back unchanged.
std::string TransLocal2Brd(const std::string& subj) {
    static const std::string from = ".local.";
    static const std::string to = ".broadcast.";
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = subj.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(subj, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(subj, pos, std::string::npos);
    return out;
}

NatsWraper::Conn::~Conn() {
    for (auto* s : subs) natsSubscription_Destroy(s);
    if (nc) natsConnection_Destroy(nc);
}

NatsWraper::~NatsWraper() { Shutdown(); }

NatsWraper* NatsWraper::Init(const std::string& srv, const std::string& subj, const std::string& name,
                             int capacity, NClient* owner) {
    // NatsState stays false until the first connection, so Publish and Request fail until then.
    NatsState.Write(false);
    myName = name.empty() ? kDefaultName : name;
    server = srv.empty() ? kDefaultServer : srv;
    mySubj = subj;
    myBrdSub = TransLocal2Brd(mySubj);
    client = owner;
    requests.Init(capacity);
    return this;
}

void NatsWraper::StartRequestService() {
    if (!worker.joinable()) worker = std::thread([this] { requestService(); });
}

// Returns a shared reference, so a caller can keep using the connection even if connect or
// Shutdown replaces NConn meanwhile.
std::shared_ptr<NatsWraper::Conn> NatsWraper::current() const {
    std::lock_guard<std::mutex> l(connMtx);
    return NConn;
}

bool NatsWraper::isCurrent(natsConnection* nc) const {
    std::lock_guard<std::mutex> l(connMtx);
    return NConn && NConn->nc == nc;
}

void NatsWraper::connect() {
    {
        std::lock_guard<std::mutex> l(connMtx);
        if (stopping) return;
        // One connection at a time: a live one (connected or reconnecting) is kept.
        if (NConn && natsConnection_Status(NConn->nc) != NATS_CONN_STATUS_CLOSED) return;
        // loopRunning tells Shutdown that a loop is in progress and must end before anything is
        // closed.
        loopRunning = true;
    }
    auto finish = [this] {
        std::lock_guard<std::mutex> l(connMtx);
        loopRunning = false;
        connCv.notify_all();
    };
    // Connections closed earlier have finished their callbacks by now: release them here, off
    // their own callback.
    {
        // The swapped-out connections are destroyed at the end of this block, after connMtx has
        // been released.
        std::vector<std::shared_ptr<Conn>> old;
        {
            std::lock_guard<std::mutex> l(connMtx);
            old.swap(retired);
        }
    }

    natsConnection* nc = nullptr;
    for (;;) {
        natsOptions* opts = nullptr;
        // Options are built afresh and destroyed after each attempt; a failure in any setter skips
        // the connect and counts as a failed attempt.
        natsStatus s = natsOptions_Create(&opts);
        if (s == NATS_OK) s = natsOptions_SetURL(opts, server.c_str());
        if (s == NATS_OK) s = natsOptions_SetName(opts, myName.c_str());
        if (s == NATS_OK) s = natsOptions_SetAllowReconnect(opts, true);
        if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts, kMaxReconnect);
        if (s == NATS_OK) s = natsOptions_SetReconnectWait(opts, kReconnectWaitMs);
        if (s == NATS_OK) s = natsOptions_SetReconnectJitter(opts, kReconnectJitterMs, kReconnectJitterTlsMs);
        if (s == NATS_OK) s = natsOptions_SetTimeout(opts, kConnectTimeoutMs);
        if (s == NATS_OK) s = natsOptions_SetPingInterval(opts, kPingIntervalMs);
        if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(opts, kMaxPingsOut);
        if (s == NATS_OK) s = natsOptions_SetReconnectBufSize(opts, kReconnectBufSize);
        // Without this the library batches writes and flushes about once a millisecond, which
        // caps request and answer round trips near a thousand per second.
        if (s == NATS_OK) s = natsOptions_SetSendAsap(opts, true);
        if (s == NATS_OK) s = natsOptions_SetClosedCB(opts, &NatsWraper::onClose, this);
        if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(opts, &NatsWraper::onDisconnect, this);
        if (s == NATS_OK) s = natsOptions_SetErrorHandler(opts, &NatsWraper::onErr, this);
        if (s == NATS_OK) s = natsOptions_SetReconnectedCB(opts, &NatsWraper::onReconnect, this);
        if (s == NATS_OK) s = natsConnection_Connect(&nc, opts);
        natsOptions_Destroy(opts);
        if (s == NATS_OK) break;
        nc = nullptr;
        std::unique_lock<std::mutex> l(connMtx);
        // The pause ends early when Shutdown sets stopping, and the loop then gives up without a
        // connection.
        if (connCv.wait_for(l, kRetryPause, [this] { return stopping; })) {
            loopRunning = false;
            connCv.notify_all();
            return;
        }
    }

    auto c = std::make_shared<Conn>();
    c->nc = nc;
    {
        std::lock_guard<std::mutex> l(connMtx);
        // The previous connection goes to retired rather than being destroyed here, since this may
        // be running inside that connection's own closed callback.
        if (NConn) retired.push_back(std::move(NConn));
        NConn = c;
    }
    // The library reports a connection only when it retries a failed first connect, so the
    // loop announces it itself.
    onConnect(nc, this);
    finish();
}

void NatsWraper::onConnect(natsConnection*, void* closure) {
    auto* self = static_cast<NatsWraper*>(closure);
    self->NatsState.Write(true);
    // NatsState must be true before this publish, because PublishAs refuses while it is false;
    // peers receive topic "brd.nats.connect" on the broadcast form of the own subject.
    self->Publish(self->myBrdSub, kConnectTopic, Json(""));
}

void NatsWraper::onDisconnect(natsConnection* nc, void* closure) {
    auto* self = static_cast<NatsWraper*>(closure);
    if (self->isCurrent(nc)) self->NatsState.Write(false);
}

void NatsWraper::onErr(natsConnection*, natsSubscription*, natsStatus, void*) {
    // Asynchronous errors (slow consumer and the like) are ignored.
}

void NatsWraper::onReconnect(natsConnection* nc, void* closure) {
    auto* self = static_cast<NatsWraper*>(closure);
    if (!self->isCurrent(nc)) return;
    self->NatsState.Write(true);
    // The same hook also runs after onClose has made a new connection.
    self->runHook();
}

void NatsWraper::onClose(natsConnection* nc, void* closure) {
    auto* self = static_cast<NatsWraper*>(closure);
    bool stop;
    std::shared_ptr<Conn> closing;
    {
        std::lock_guard<std::mutex> l(self->connMtx);
        stop = self->stopping;
        if (self->NConn && self->NConn->nc == nc) closing = self->NConn;
    }
    // A connection that was already replaced says nothing about the current one.
    if (!closing) return;
    self->NatsState.Write(false);
    // Unless Shutdown has started, the closed connection is replaced before the hook runs;
    // stopping is read again afterwards because Shutdown may begin while the loop retries.
    if (!stop) {
        // Blocks the library's callback thread until a new connection exists.
        self->connect();
        std::lock_guard<std::mutex> l(self->connMtx);
        stop = self->stopping;
    }
    if (!stop) self->runHook();
    std::lock_guard<std::mutex> l(self->connMtx);
    if (closing) {
        closing->closedDone = true;
        // Let go under the lock, so the last reference is never dropped inside this callback.
        closing.reset();
    }
    self->connCv.notify_all();
}

void NatsWraper::runHook() {
    // The hook runs with recnnLck held, so it must not call SetReconnectHandler, which locks the
    // same mutex.
    std::lock_guard<std::mutex> l(recnnLck);
    if (recnnHdl) recnnHdl(client);
}

void NatsWraper::SetReconnectHandler(ReconnectHandler hdl) {
    std::lock_guard<std::mutex> l(recnnLck);
    recnnHdl = std::move(hdl);
}

void NatsWraper::onSubComplete(void* closure) {
    auto* self = static_cast<NatsWraper*>(closure);
    std::lock_guard<std::mutex> l(self->connMtx);
    // Each subscription adds one to activeSubs in Subscribe; Shutdown waits for the count to reach
    // zero.
    self->activeSubs--;
    self->connCv.notify_all();
}

void NatsWraper::onSubject(natsConnection* nc, natsSubscription*, natsMsg* msg, void* closure) {
    auto* self = static_cast<NatsWraper*>(closure);
    const char* data = natsMsg_GetData(msg);
    int len = natsMsg_GetDataLength(msg);
    const char* subj = natsMsg_GetSubject(msg);
    self->client->onSubject(subj ? subj : "", std::string_view(data ? data : "", len > 0 ? len : 0));
    // Acknowledge after the message was queued to every matching registration; dropped messages
    // are acknowledged too.
    const char* reply = natsMsg_GetReply(msg);
    if (reply && *reply) {
        // The echo sends the received payload back to the reply subject, which is the reply that a
        // requester's natsConnection_Request waits for.
        natsStatus s = natsConnection_Publish(nc, reply, data, len);
        if (s != NATS_OK) LOG_ERROR("echo to {} failed: {}", reply, statusText(s));
    }
    natsMsg_Destroy(msg);
}

void NatsWraper::Subscribe(const std::string& subj) {
    auto c = current();
    // Subscribing without a connection, or a failed subscribe below, ends the program through
    // LOG_FATAL.
    if (!c) LOG_FATAL("subscribe {}: {}", subj, natsStatus_GetText(NATS_NOT_YET_CONNECTED));
    natsSubscription* sub = nullptr;
    natsStatus s = natsConnection_Subscribe(&sub, c->nc, subj.c_str(), &NatsWraper::onSubject, this);
    if (s == NATS_OK) s = natsSubscription_SetPendingLimits(sub, kPendingMsgs, kPendingBytes);
    if (s == NATS_OK) {
        {
            std::lock_guard<std::mutex> l(connMtx);
            // The count goes up before the completion callback is set, so the callback can never
            // bring it below zero; it is taken back if setting the callback fails.
            activeSubs++;
        }
        s = natsSubscription_SetOnCompleteCB(sub, &NatsWraper::onSubComplete, this);
        if (s != NATS_OK) {
            std::lock_guard<std::mutex> l(connMtx);
            activeSubs--;
        }
    }
    if (s != NATS_OK) {
        std::string text = statusText(s);
        if (sub) natsSubscription_Destroy(sub);
        LOG_FATAL("subscribe {}: {}", subj, text);
    }
    {
        std::lock_guard<std::mutex> l(c->subMtx);
        c->subs.push_back(sub);
    }
    // Return once the server knows the interest, so a message sent right after is not missed.
    // A failure here is not fatal: the subscription is in place and goes out with the next data.
    natsConnection_FlushTimeout(c->nc, kConnectTimeoutMs);
}

void NatsWraper::SubscribeDefault() { Subscribe(mySubj); }

// Only the subscriptions of the current connection are checked, so after connect has replaced the
// connection every subject reads as not subscribed until Subscribe runs again.
bool NatsWraper::IsSubscribed(const std::string& subj) const {
    auto c = current();
    if (!c) return false;
    std::lock_guard<std::mutex> l(c->subMtx);
    for (natsSubscription* sub : c->subs) {
        const char* s = natsSubscription_GetSubject(sub);
        if (s != nullptr && subj == s && natsSubscription_IsValid(sub)) return true;
    }
    return false;
}

bool NatsWraper::RequestAs(const std::string& src, const std::string& subj, const std::string& topic,
                           const Json& content, RespHandler handler, int64_t timeoutNs) {
    // Fails at once while disconnected; otherwise the result is true only when the queue accepts
    // the request, and the same timeoutNs bounds that enqueue and, later, the request itself.
    if (!NatsState.Read()) return false;
    RequestMsg m;
    m.Handler = std::move(handler);
    m.Subj = subj;
    m.Data.Src = src;
    m.Data.Topic = topic;
    m.Data.Content = content;
    m.timeout = timeoutNs;
    return requests.EnQueue(std::move(m), timeoutNs);
}

bool NatsWraper::Request(const std::string& subj, const std::string& topic, const Json& content,
                         RespHandler handler, int64_t timeoutNs) {
    return RequestAs(mySubj, subj, topic, content, std::move(handler), timeoutNs);
}

void NatsWraper::requestService() {
    for (;;) {
        // Requests are sent one at a time on this thread, so a peer that does not answer holds up
        // every later request for up to its timeout.
        std::any item = requests.DeQueueBlock();
        if (item.type() == typeid(StopRequests)) return;
        auto* m = std::any_cast<RequestMsg>(&item);
        if (!m) LOG_FATAL("request queue holds a {}, not a request", item.type().name());

        Error outcome;
        std::string bytes;
        try {
            // A marshalling exception becomes the outcome text, and nothing is sent.
            bytes = Marshal(m->Data);
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        if (!outcome) {
            auto c = current();
            if (!c) {
                outcome = natsStatus_GetText(NATS_CONNECTION_CLOSED);
            } else {
                natsMsg* reply = nullptr;
                natsStatus s = natsConnection_Request(&reply, c->nc, m->Subj.c_str(), bytes.data(),
                                                      static_cast<int>(bytes.size()), nsToMs(m->timeout));
                // Any reply counts: it only says the peer received the message.
                if (reply) natsMsg_Destroy(reply);
                if (s != NATS_OK) outcome = statusText(s);
            }
        }
        if (m->Handler) m->Handler(m->Data.Src, m->Subj, m->Data.Topic, m->Data.Content, outcome);
    }
}

bool NatsWraper::PublishAs(const std::string& src, const std::string& subj, const std::string& topic,
                           const Json& content) {
    // Returns false while disconnected, when marshalling throws, without a connection, or when the
    // library rejects the publish; nothing waits for delivery.
    if (!NatsState.Read()) return false;
    StdHead h;
    h.Src = src;
    h.Topic = topic;
    h.Content = content;
    std::string bytes;
    try {
        bytes = Marshal(h);
    } catch (const std::exception&) {
        return false;
    }
    auto c = current();
    if (!c) return false;
    return natsConnection_Publish(c->nc, subj.c_str(), bytes.data(), static_cast<int>(bytes.size())) ==
           NATS_OK;
}

bool NatsWraper::Publish(const std::string& subj, const std::string& topic, const Json& content) {
    return PublishAs(mySubj, subj, topic, content);
}

void NatsWraper::Close() {
    if (!NatsState.Read()) return;
    // NatsState is cleared first, so requests and publishes are refused at once, before the closed
    // callback runs.
    NatsState.Write(false);
    auto c = current();
    if (c) natsConnection_Close(c->nc);
}

void NatsWraper::Shutdown() {
    {
        std::unique_lock<std::mutex> l(connMtx);
        if (stopping) return;
        stopping = true;
        connCv.notify_all();
        // A running connect loop sees stopping at its next pause and ends, so no new connection
        // can appear after this point.
        connCv.wait(l, [this] { return !loopRunning; });
    }
    NatsState.Write(false);
    auto c = current();
    if (c) {
        // The closed handler is the library's last callback for a connection; wait for it so
        // no callback runs on a destroyed client.
        natsConnection_Close(c->nc);
        std::unique_lock<std::mutex> l(connMtx);
        if (!connCv.wait_for(l, kShutdownWait, [&] { return c->closedDone; }))
            LOG_ERROR("bus connection did not report its closure");
        if (!connCv.wait_for(l, kShutdownWait, [this] { return activeSubs == 0; }))
            LOG_ERROR("bus subscriptions did not finish");
    }
    if (worker.joinable()) {
        // Queued requests fail fast now that the connection is closed, so room comes soon.
        while (!requests.EnQueue(StopRequests{}, 1000 * 1000000LL)) {
        }
        worker.join();
    }
    std::lock_guard<std::mutex> l(connMtx);
    retired.clear();
    NConn.reset();
}
