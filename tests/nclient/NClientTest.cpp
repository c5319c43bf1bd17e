// The bus client against a real nats-server on a free local port.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "BusPeer.h"
#include "NClient.h"
#include "NatsServer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One millisecond in the client's nanosecond time-outs; 5000 * kMs is five seconds.
constexpr int64_t kMs = 1000000;  // nanoseconds

// Builds the wire envelope by plain concatenation. src and topic become JSON strings, and content
// is inserted as raw JSON text, so envelope("p", "t", "1") gives
// {"src":"p","topic":"t","content":1}. Nothing is escaped, so callers pass text without quotes or
// backslashes.
std::string envelope(const std::string& src, const std::string& topic, const std::string& content) {
    return R"({"src":")" + src + R"(","topic":")" + topic + R"(","content":)" + content + "}";
}

// What a handler was given.
struct Seen {
    std::string subj, src, topic, content;
};

// Collects handler calls across threads. Handler returns a callback that appends what it was given
// and wakes WaitFor. WaitFor returns once n calls have arrived or the limit has passed, so callers
// must check the size it returns.
class Recorder {
public:
    SubjHandler Handler() {
        // Captures this, so the Recorder must outlive every registration that uses this handler.
        return [this](TopicFilt*, const std::string& subj, const StdHead& head, const std::string& content) {
            std::lock_guard<std::mutex> l(m);
            seen.push_back({subj, head.Src, head.Topic, content});
            cv.notify_all();
        };
    }
    std::vector<Seen> WaitFor(size_t n, std::chrono::milliseconds limit = 3000ms) {
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, limit, [&] { return seen.size() >= n; });
        return seen;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return seen.size();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> seen;
};

class BusTest : public ::testing::Test {
protected:
    // Each test gets its own server, so subscriptions and queued messages do not carry over
    // between tests.
    void SetUp() override {
        if (!NatsServer::Available()) GTEST_SKIP() << "nats-server missing";
        srv = std::make_unique<NatsServer>();
        ASSERT_TRUE(srv->Running());
    }

    // Creates a client on its own subject with the given queue capacity, connects it and
    // subscribes its default subject. Tests register their handlers afterwards.
    std::unique_ptr<NClient> connected(const std::string& subj, int capacity = 16) {
        std::unique_ptr<NClient> c(NClient::Init(srv->Url(), subj, "test", capacity));
        c->Connect();
        c->SubscribeDefault();
        return c;
    }

    std::unique_ptr<NatsServer> srv;
};

TEST(BusConnect, WaitsForTheServerToComeUp) {
    if (!NatsServer::Available()) GTEST_SKIP() << "nats-server missing";
    // Created without being started, so the client's Connect has to wait until the thread below
    // starts it.
    NatsServer srv(false);
    std::unique_ptr<NClient> c(NClient::Init(srv.Url(), "qviot.local.LATE", "", 16));
    EXPECT_FALSE(c->IsConnected());

    Clock::time_point up;
    // Starts the server 700 ms later from another thread while Connect blocks in this one.
    std::thread starter([&] {
        std::this_thread::sleep_for(700ms);
        srv.Start();
        up = Clock::now();
    });
    c->Connect();
    auto done = Clock::now();
    starter.join();
    ASSERT_TRUE(srv.Running());
    EXPECT_TRUE(c->IsConnected());
    // Connect must return within two seconds of the server coming up, which bounds the client's
    // retry interval.
    EXPECT_LT(done - up, 2s);
}

TEST(BusConnect, NotConnectedRefusesAtOnce) {
    // Never connected: nothing is queued or published and no handler runs.
    std::unique_ptr<NClient> c(NClient::Init("nats://127.0.0.1:1", "qviot.local.OFF", "", 16));
    std::atomic<int> calls{0};
    auto t0 = Clock::now();
    // A disconnected client refuses at once; the handler must not run, even after the 50 ms wait
    // below.
    EXPECT_FALSE(c->Request("qviot.local.X", "req.x", Json(1), [&](auto&&...) { calls++; }, 5000 * kMs));
    EXPECT_FALSE(c->Publish("qviot.local.X", "req.x", Json(1)));
    // Both refusals come long before the five-second time-out, so nothing waited for a connection.
    EXPECT_LT(Clock::now() - t0, 500ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 0);
    c->Close();  // nothing to close
    EXPECT_FALSE(c->IsConnected());
}

TEST_F(BusTest, AnnouncesEachNewConnectionButNotALibraryReconnect) {
    BusPeer obs(srv->Url());
    ASSERT_TRUE(obs.Ok());
    // The client announces itself on this broadcast subject when it connects, so the observer
    // subscribes before the client exists.
    ASSERT_TRUE(obs.Subscribe("qviot.broadcast.ANN"));

    auto c = connected("qviot.local.ANN");
    Recorder rec;
    // A registration on the client's own subject, used later to prove that the subscription still
    // delivers.
    c->RegistInterestTopic(c->GetMySubj(), "req.ping", 10, rec.Handler());
    std::atomic<int> hooks{0};
    c->SetReconnectHandler([&](NClient*) { hooks++; });

    auto first = obs.WaitFor(1, 3000ms);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].subj, "qviot.broadcast.ANN");
    // The announcement carries the client's subject as src, the topic brd.nats.connect and empty
    // content.
    EXPECT_EQ(first[0].data, R"({"src":"qviot.local.ANN","topic":"brd.nats.connect","content":""})");

    // The server goes away briefly: the library reconnects by itself.
    srv->Stop();
    ASSERT_TRUE(Eventually([&] { return !c->IsConnected(); }, 3000ms));
    // While disconnected, Request is refused even when no handler is given.
    EXPECT_FALSE(c->Request("qviot.local.X", "req.x", Json(nullptr), nullptr, 5000 * kMs));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(srv->Start());
    ASSERT_TRUE(Eventually([&] { return c->IsConnected(); }, 8000ms));
    // The reconnect hook runs exactly once for the library's own reconnection, although no
    // announcement is sent for it.
    ASSERT_TRUE(Eventually([&] { return hooks.load() == 1; }, 2000ms));
    // The observer came back long before the client; give a late announcement time to arrive.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(obs.Publish("qviot.local.ANN", envelope("p", "req.ping", "1")));
    EXPECT_EQ(rec.WaitFor(1).size(), 1u) << "the subscription survives a library reconnection";
    EXPECT_EQ(obs.Messages().size(), 1u) << "no announcement for a library reconnection";

    // A closed connection is replaced by the connect loop, which announces the new one. The hook
    // restores the subscription, which the new connection does not carry over.
    c->SetReconnectHandler([&](NClient* cl) {
        // The hook receives the client, so it can subscribe again on the new connection.
        cl->SubscribeDefault();
        hooks++;
    });
    // Closing the connection makes the connect loop open a new one, announced with the same bytes
    // as the first.
    c->Close();
    auto second = obs.WaitFor(2, 3000ms);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].data, first[0].data);
    ASSERT_TRUE(Eventually([&] { return hooks.load() == 2; }, 2000ms));
    EXPECT_TRUE(c->IsConnected());
    ASSERT_TRUE(obs.Publish("qviot.local.ANN", envelope("p", "req.ping", "2")));
    auto got = rec.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].content, "2");
    std::this_thread::sleep_for(200ms);
    // Still two announcements after the wait, so the replacement connection was announced only
    // once.
    EXPECT_EQ(obs.Messages().size(), 2u);
}

TEST_F(BusTest, EveryBusRequestGetsItsBytesBack) {
    auto c = connected("qviot.local.ECHO");
    Recorder rec;
    c->RegistInterestTopic(c->GetMySubj(), "req.known", 10, rec.Handler());
    BusPeer peer(srv->Url());
    ASSERT_TRUE(peer.Ok());

    // Every request to the client's subject must be answered with its own bytes, even when it
    // matches no handler or cannot be decoded; only the first case reaches the handler.
    const std::string cases[] = {
        envelope("p", "req.known", R"({"b":1,"a":2})"),  // matches a registration
        envelope("p", "req.unknown", "null"),              // matches none
        "not json at all",                                 // undecodable
        R"({"src":1,"topic":"req.known","content":null})",  // wrong-typed field: dropped
    };
    for (const auto& bytes : cases) {
        auto reply = peer.Request("qviot.local.ECHO", bytes, 2000);
        ASSERT_TRUE(reply.has_value()) << bytes;
        EXPECT_EQ(*reply, bytes);
    }
    auto got = rec.WaitFor(1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rec.Count(), 1u);
    // The handler gets the content written again with its keys sorted.
    EXPECT_EQ(got[0].content, R"({"a":2,"b":1})");
}

TEST_F(BusTest, ContentIsWrittenAgainSortedAndExact) {
    auto c = connected("qviot.local.CONTENT");
    Recorder rec;
    // The pattern req.*.local matches req.aVd.local, so every case below reaches this handler.
    c->RegistInterestTopic(c->GetMySubj(), "req.*.local", 10, rec.Handler());
    BusPeer peer(srv->Url());
    ASSERT_TRUE(peer.Ok());

    const std::pair<std::string, std::string> cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        {"null", "null"},
        {R"({"cmd_id":9007199254740993,"cmd":1})", R"({"cmd":1,"cmd_id":9007199254740993})"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {R"({"z":{"y":[{"b":true,"a":null}],"x":"<&>"}})", R"({"z":{"x":"\u003c\u0026\u003e","y":[{"a":null,"b":true}]}})"},
        {R"("")", R"("")"},
        {"1.5", "1.5"},
        {" [ 1 , 2 ] ", "[1,2]"},
    };
    for (const auto& [in, out] : cases)
        ASSERT_TRUE(peer.Publish("qviot.local.CONTENT", envelope("qviot.local.PEER", "req.aVd.local", in)));
    // Handler calls follow publication order, so case i is compared with the i-th call.
    auto got = rec.WaitFor(std::size(cases));
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].content, cases[i].second) << cases[i].first;
        EXPECT_EQ(got[i].subj, "qviot.local.CONTENT");
        EXPECT_EQ(got[i].src, "qviot.local.PEER");
        EXPECT_EQ(got[i].topic, "req.aVd.local");
    }
}

TEST_F(BusTest, SameKeyRegisteredTwiceBothReceiveEverything) {
    auto c = connected("qviot.local.TWICE");
    Recorder a, b, other;
    std::mutex m;
    std::vector<std::thread::id> threads;
    // Wraps a recorder's handler to note which thread runs each call before passing the call on.
    auto tracking = [&](Recorder& r) {
        return [&, h = r.Handler()](TopicFilt* tf, const std::string& s, const StdHead& hd, const std::string& ct) {
            {
                std::lock_guard<std::mutex> l(m);
                threads.push_back(std::this_thread::get_id());
            }
            h(tf, s, hd, ct);
        };
    };
    // The same subject and topic registered twice; each registration must receive all five
    // messages.
    c->RegistInterestTopic(c->GetMySubj(), "req.t.local", 10, tracking(a));
    c->RegistInterestTopic(c->GetMySubj(), "req.t.local", 10, tracking(b));
    c->RegistInterestTopic(c->GetMySubj(), "req.other", 10, other.Handler());
    BusPeer peer(srv->Url());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(peer.Publish("qviot.local.TWICE", envelope("p", "req.t.local", std::to_string(i))));
    auto ga = a.WaitFor(5), gb = b.WaitFor(5);
    ASSERT_EQ(ga.size(), 5u);
    ASSERT_EQ(gb.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ga[i].content, std::to_string(i));  // arrival order per registration
        EXPECT_EQ(gb[i].content, std::to_string(i));
    }
    EXPECT_EQ(other.Count(), 0u);
    std::lock_guard<std::mutex> l(m);
    std::sort(threads.begin(), threads.end());
    // The ten calls ran on exactly two distinct threads, one per registration, each keeping its
    // own order.
    EXPECT_EQ(std::unique(threads.begin(), threads.end()) - threads.begin(), 2) << "one worker each";
}

TEST_F(BusTest, BlockedHandlerHoldsBackTheWholeModule) {
    auto c = connected("qviot.local.BLOCK");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> handled{0};
    // The slow handler blocks until release is set, holding its worker.
    c->RegistInterestTopic(c->GetMySubj(), "req.slow", 10,
                           [&](TopicFilt*, const std::string&, const StdHead&, const std::string&) {
                               std::unique_lock<std::mutex> l(m);
                               cv.wait(l, [&] { return release; });
                               handled++;
                           });
    Recorder fast;
    c->RegistInterestTopic(c->GetMySubj(), "req.fast", 10, fast.Handler());
    BusPeer peer(srv->Url());

    // The worker holds the first message and ten wait in the queue; each was echoed once queued.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(peer.Request("qviot.local.BLOCK", envelope("p", "req.slow", std::to_string(i)), 2000))
            << "message " << i;
    // The next one waits for room, and everything behind it waits too.
    EXPECT_FALSE(peer.Request("qviot.local.BLOCK", envelope("p", "req.slow", "11"), 300));
    EXPECT_FALSE(peer.Request("qviot.local.BLOCK", envelope("p", "req.fast", "1"), 300));
    EXPECT_EQ(fast.Count(), 0u);
    // No slow message has been handled while release is false.
    EXPECT_EQ(handled.load(), 0);
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    // Twelve handled: the eleven accepted messages plus message 11, which the requester had given
    // up on but which still got a queue slot once room appeared.
    EXPECT_TRUE(Eventually([&] { return handled.load() == 12; }, 3000ms));
    EXPECT_EQ(fast.WaitFor(1).size(), 1u);
}

TEST_F(BusTest, RequestOutcomeReachesTheHandler) {
    auto c = connected("qviot.local.REQ");
    BusPeer silent(srv->Url());
    // Records but never replies, so requests sent to it can only end in a time-out.
    ASSERT_TRUE(silent.Subscribe("qviot.local.SILENT"));

    struct Outcome {
        std::string src, subj, topic;
        Json content;
        Error err;
        Clock::time_point at;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Outcome> outcomes;
    auto handler = [&](const std::string& src, const std::string& subj, const std::string& topic, const Json& content,
                       const Error& err) {
        std::lock_guard<std::mutex> l(m);
        outcomes.push_back({src, subj, topic, content, err, Clock::now()});
        cv.notify_all();
    };

    // Our own subject echoes: success. A peer that never answers: the library's time-out.
    auto t0 = Clock::now();
    // The client's own subject echoes the request bytes, so the handler receives the content that
    // was sent.
    ASSERT_TRUE(c->Request("qviot.local.REQ", "req.any", Json{{"k", 1}}, handler, 2000 * kMs));
    // RequestAs sends with a different src and a 300 ms time-out.
    ASSERT_TRUE(c->RequestAs("qviot.local.OTHER", "qviot.local.SILENT", "req.slow", Json("x"), handler, 300 * kMs));
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, 3s, [&] { return outcomes.size() == 2; }));
    }
    EXPECT_EQ(outcomes[0].src, "qviot.local.REQ");
    EXPECT_EQ(outcomes[0].subj, "qviot.local.REQ");
    EXPECT_EQ(outcomes[0].topic, "req.any");
    EXPECT_EQ(outcomes[0].content, (Json{{"k", 1}}));
    // The streamed operand is evaluated only when the expectation fails, which is when err holds a
    // value.
    EXPECT_FALSE(outcomes[0].err.has_value()) << *outcomes[0].err;
    EXPECT_EQ(outcomes[1].src, "qviot.local.OTHER");
    EXPECT_TRUE(outcomes[1].err.has_value());
    // The time-out outcome arrives no sooner than 250 ms after the start, leaving slack below the
    // 300 ms limit.
    EXPECT_GE(outcomes[1].at - t0, 250ms);
    // The silent peer got the envelope as sent.
    auto got = silent.WaitFor(1, 1000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, R"({"src":"qviot.local.OTHER","topic":"req.slow","content":"x"})");
}

TEST_F(BusTest, FullRequestQueueRefusesAfterTheTimeout) {
    auto c = connected("qviot.local.FULL", 16);
    BusPeer silent(srv->Url());
    ASSERT_TRUE(silent.Subscribe("qviot.local.SILENT"));
    std::atomic<int> calls{0};
    auto handler = [&](auto&&...) { calls++; };

    // The worker waits on the first request; sixteen more fill the queue.
    ASSERT_TRUE(c->Request("qviot.local.SILENT", "req.q", Json(0), handler, 3000 * kMs));
    // Waits until the first request has left the queue and reached the peer, so the worker is
    // blocked on it before the queue is filled.
    ASSERT_TRUE(Eventually([&] { return silent.Messages().size() == 1; }, 2000ms));
    for (int i = 1; i <= 16; ++i)
        ASSERT_TRUE(c->Request("qviot.local.SILENT", "req.q", Json(i), handler, 3000 * kMs)) << i;
    auto t0 = Clock::now();
    // With the queue full, this request blocks for about its own 300 ms time-out and then returns
    // false.
    EXPECT_FALSE(c->Request("qviot.local.SILENT", "req.q", Json(17), handler, 300 * kMs));
    auto took = Clock::now() - t0;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    // No handler has run yet, since the three-second time-outs have not passed.
    EXPECT_EQ(calls.load(), 0);
    // Going away does not wait for every queued time-out.
    t0 = Clock::now();
    // Destruction must finish the 17 accepted requests (Json 0 through 16) and call each handler
    // without waiting for their time-outs one after another. The refused request is not counted.
    c.reset();
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_EQ(calls.load(), 17);
}

TEST_F(BusTest, AnswersGoToTheRequesterUnderRsp) {
    auto c = connected("qviot.local.ANS");
    BusPeer peer(srv->Url());
    ASSERT_TRUE(peer.Subscribe("qviot.local.ASKER"));
    std::atomic<int> rejected{0};
    // The topic ">" matches every message on the subject.
    c->RegistInterestTopic(c->GetMySubj(), ">", 10,
                           [&](TopicFilt* tf, const std::string&, const StdHead& head, const std::string& content) {
                               if (head.Topic.size() < 3) {
                                   // Topics shorter than three characters, such as rq, must be
                                   // refused by ReplyTo, and nothing is published for them.
                                   if (!tf->ReplyTo(head.Src, head.Topic, nullptr, Json("x"))) rejected++;
                               } else if (head.Topic == "req.comp.update") {
                                   // STStdRsp builds the standard result content: without an
                                   // error, result_code is 0 and err_code is NULL; with an error,
                                   // result_code is 1 and err_code carries its text.
                                   STStdRsp().Reply(std::nullopt, 5, 2, tf, head);
                               } else if (head.Topic == "req.fail.local") {
                                   STStdRsp().Reply(Error("bad <input>"), 7, 3, tf, head);
                               } else {
                                   // Any other topic gets its content echoed back.
                                   tf->ReplyTo(head.Src, head.Topic, nullptr, Json::parse(content));
                               }
                           });
    ASSERT_TRUE(peer.Publish("qviot.local.ANS", envelope("qviot.local.ASKER", "rq", "1")));
    ASSERT_TRUE(peer.Publish("qviot.local.ANS", envelope("qviot.local.ASKER", "req.aVd.local", R"({"k":"v"})")));
    ASSERT_TRUE(peer.Publish("qviot.local.ANS", envelope("qviot.local.ASKER", "req.comp.update", "{}")));
    ASSERT_TRUE(peer.Publish("qviot.local.ANS", envelope("qviot.local.ASKER", "req.fail.local", "{}")));
    auto got = peer.WaitFor(3, 3000ms);
    ASSERT_EQ(got.size(), 3u);
    // Replies go to the asker's src, with the req. prefix turned into rsp. and src set to the
    // answering client.
    EXPECT_EQ(got[0].data, R"({"src":"qviot.local.ANS","topic":"rsp.aVd.local","content":{"k":"v"}})");
    EXPECT_EQ(got[1].data, R"({"src":"qviot.local.ANS","topic":"rsp.comp.update","content":)"
                           R"({"cmd_id":5,"cmd":2,"result_code":0,"err_code":"NULL"}})");
    EXPECT_EQ(got[2].data, R"({"src":"qviot.local.ANS","topic":"rsp.fail.local","content":)"
                           R"({"cmd_id":7,"cmd":3,"result_code":1,"err_code":"bad \u003cinput\u003e"}})");
    EXPECT_EQ(rejected.load(), 1);
    std::this_thread::sleep_for(100ms);
    // Still three after the wait: the refused short topic published nothing.
    EXPECT_EQ(peer.Messages().size(), 3u);
}

}  // namespace
