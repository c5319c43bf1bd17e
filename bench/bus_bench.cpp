// Request/echo round trips per second through the bus client (NClient + TopicFilt + a registered
// handler), next to a bare libnats echo responder, both against one local nats-server.

#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "NClient.h"
#include "NatsServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each measurement sends 500 untimed requests, then times up to 20000 more or stops after 3
// seconds, whichever comes first; the best of 3 rounds is kept for each side.
constexpr int kWarmup = 500;
constexpr int kMaxRequests = 20000;
constexpr auto kMaxTime = std::chrono::seconds(3);
constexpr int kRounds = 3;

// Opens a plain libnats connection with send-asap set, so each request or reply is written out at
// once instead of waiting in the outgoing buffer; returns nullptr when the connect fails, and the
// options object is destroyed either way.
natsConnection* connectRaw(const std::string& url) {
    natsOptions* o = nullptr;
    natsOptions_Create(&o);
    natsOptions_SetURL(o, url.c_str());
    natsOptions_SetSendAsap(o, true);
    natsConnection* nc = nullptr;
    natsStatus s = natsConnection_Connect(&nc, o);
    natsOptions_Destroy(o);
    return s == NATS_OK ? nc : nullptr;
}

// Sequential requests, each waiting for its reply; returns round trips per second.
double measure(natsConnection* nc, const std::string& subj, const std::string& data) {
    // Warm-up requests run before the clock starts; any request that fails or gets no reply within
    // 1000 ms makes the whole measurement return 0.
    for (int i = 0; i < kWarmup; ++i) {
        natsMsg* r = nullptr;
        if (natsConnection_Request(&r, nc, subj.c_str(), data.data(), (int)data.size(), 1000) != NATS_OK) return 0;
        natsMsg_Destroy(r);
    }
    int done = 0;
    auto t0 = Clock::now();
    auto end = t0 + kMaxTime;
    // The loop ends at whichever limit comes first; 20000 round trips in 2.5 s give 8000 per
    // second.
    while (done < kMaxRequests && Clock::now() < end) {
        natsMsg* r = nullptr;
        if (natsConnection_Request(&r, nc, subj.c_str(), data.data(), (int)data.size(), 1000) != NATS_OK) return 0;
        natsMsg_Destroy(r);
        ++done;
    }
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    return done / secs;
}

// Echo responder for the baseline: sends the request's bytes back unchanged to its reply subject,
// skips messages without one, and destroys the message it was handed.
void bareEcho(natsConnection* nc, natsSubscription*, natsMsg* msg, void*) {
    const char* reply = natsMsg_GetReply(msg);
    if (reply) natsConnection_Publish(nc, reply, natsMsg_GetData(msg), natsMsg_GetDataLength(msg));
    natsMsg_Destroy(msg);
}

}  // namespace

int main() {
    NatsServer srv;
    if (!srv.Running()) {
        std::fprintf(stderr, "bus_bench: nats-server did not start\n");
        return 1;
    }

    // Counted by the registered handler, so the printout shows how many requests the client
    // actually passed to it.
    std::atomic<long> handled{0};
    std::unique_ptr<NClient> client(NClient::Init(srv.Url(), "qviot.local.QV_BENCH", "bench", 16));
    client->Connect();
    client->SubscribeDefault();
    client->RegistInterestTopic(client->GetMySubj(), "req.bench.local", 10,
                                [&](TopicFilt*, const std::string&, const StdHead&, const std::string&) { handled++; });

    natsConnection* bare = connectRaw(srv.Url());
    natsConnection* requester = connectRaw(srv.Url());
    natsSubscription* bareSub = nullptr;
    // The flush waits for the server's answer, so the bench.bare subscription is in place before
    // the first request is sent.
    if (!bare || !requester ||
        natsConnection_Subscribe(&bareSub, bare, "bench.bare", bareEcho, nullptr) != NATS_OK ||
        natsConnection_Flush(bare) != NATS_OK) {
        std::fprintf(stderr, "bus_bench: libnats setup failed\n");
        return 1;
    }

    // The same envelope goes to both responders; its topic is the one registered for the client
    // above.
    const std::string data =
        R"({"src":"qviot.local.QV_BENCH_PEER","topic":"req.bench.local","content":{"cmd_id":1,"cmd":2,"para":null}})";
    double best = 0, bestBare = 0;
    // Rounds alternate between the client and the baseline; each side keeps its highest rate of
    // the three.
    for (int round = 0; round < kRounds; ++round) {
        best = std::max(best, measure(requester, "qviot.local.QV_BENCH", data));
        bestBare = std::max(bestBare, measure(requester, "bench.bare", data));
    }

    std::printf("nclient request/echo:   %10.0f round trips/s (handler ran %ld times)\n", best, handled.load());
    std::printf("bare libnats echo:      %10.0f round trips/s\n", bestBare);
    // A zero baseline yields ratio 0, reported as not met; 8000 against 10000 gives 0.80, which
    // meets the goal.
    double ratio = bestBare > 0 ? best / bestBare : 0;
    std::printf("ratio nclient/bare:     %10.2f (goal >= 0.80) %s\n", ratio, ratio >= 0.8 ? "met" : "NOT met");

    natsConnection_Close(bare);
    natsConnection_Close(requester);
    client.reset();
    natsSubscription_Destroy(bareSub);
    natsConnection_Destroy(bare);
    natsConnection_Destroy(requester);
    return 0;
}
