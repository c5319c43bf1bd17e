// End-to-end: the built manager program, a real nats-server and a bus peer on plain libnats.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "ManagerProc.h"
#include "NatsServer.h"

namespace {

using namespace std::chrono_literals;

// Bus subjects of the manager, the scheduler it notifies, and the test peer that receives answers.
constexpr const char* kManager = "qviot.local.QV_EDGE_MGT";
constexpr const char* kScheduler = "qviot.local.QV_SCHEDULING_MGT";
constexpr const char* kPeer = "qviot.local.QV_TEST_PEER";

// `content` is inserted without quoting, so callers must pass valid JSON text; `src` names the
// peer, so answers are published to `kPeer`.
std::string Envelope(const std::string& topic, const std::string& content) {
    return std::string(R"({"src":")") + kPeer + R"(","topic":")" + topic + R"(","content":)" + content + "}";
}

// The answer envelope the manager publishes for each deploy request, with `src` and `topic` fixed.
std::string Answer(const std::string& content) {
    return std::string(R"({"src":"qviot.local.QV_EDGE_MGT","topic":"rsp.deploy.local","content":)") + content + "}";
}

// The exact message the manager sends to the scheduler subject; the tests observe command 2 after
// a lock and 4 after its release.
std::string SchedulerRequest(int cmd) {
    return R"({"src":"qviot.local.QV_EDGE_MGT","topic":"req.module.control","content":{"cmd":)" +
           std::to_string(cmd) + R"(,"id":"","program":"","args":null}})";
}

class ManagerE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NatsServer::Available()) GTEST_SKIP() << "nats-server not installed";
    }

    // Starts server, manager and peer; waits until the manager serves deploy requests.
    void StartAll(bool schedulerAnswers = true) {
        // Order matters: the server must run before the manager connects, and both subscriptions
        // must exist before any request is sent.
        server = std::make_unique<NatsServer>();
        ASSERT_TRUE(server->Running());
        ASSERT_TRUE(mgr.Start(server->Url()));
        peer = std::make_unique<BusPeer>(server->Url());
        ASSERT_TRUE(peer->Ok());
        ASSERT_TRUE(peer->Subscribe(kPeer, true));
        // With `schedulerAnswers` false, the scheduler subject is still received but left
        // unanswered.
        ASSERT_TRUE(peer->Subscribe(kScheduler, schedulerAnswers));
        ASSERT_TRUE(WaitServing(5s));
    }

    // The manager answers once its deploy component is registered; an unlock is harmless.
    bool WaitServing(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            // Sends an unlock with cmd_id 0, which changes no state. It counts as served only when
            // the request is echoed and an answer reaches `kPeer` within 200 ms each.
            if (peer->Request(kManager, Envelope("req.deploy.local", R"({"cmd_id":0,"cmd":1})"), 200) &&
                peer->Next(kPeer, 200ms))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Sends a bus request, expects the echo, and returns the answer envelope.
    std::string Ask(const std::string& content) {
        const std::string env = Envelope("req.deploy.local", content);
        // The manager's reply to the bus request is the request itself; the real answer arrives
        // separately on `kPeer`.
        auto echo = peer->Request(kManager, env, 2000);
        EXPECT_EQ(echo.value_or("<no echo>"), env);
        auto answer = peer->Next(kPeer, 3s);
        return answer.value_or("<no answer>");
    }

    ManagerProc mgr;
    std::unique_ptr<NatsServer> server;
    std::unique_ptr<BusPeer> peer;
};

// "[info] [YYYY/MM/DD hh:mm:ss.mmm] [EdgeMg.cpp:N] " followed by the message.
bool IsInfoLineOfEdgeMg(const std::string& line, const std::string& message) {
    // Each `#` stands for exactly one digit, so the timestamp must have this fixed width.
    const std::string shape = "[info] [####/##/## ##:##:##.###] [EdgeMg.cpp:";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool ok = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        if (!ok) return false;
    }
    size_t i = shape.size();
    const size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0) ++i;
    // At least one digit of the source line number is required before "] " and the message. A line
    // with an empty number field, as checked in the test below, fails because `i` equals `digits`.
    return i > digits && line.compare(i, std::string::npos, "] " + message) == 0;
}

TEST_F(ManagerE2E, BannerOnStandardErrorThenFirstLogLine) {
    StartAll();
    const std::string err = mgr.Stderr();
    const std::string banner = err.substr(0, err.find('\n'));
    // The first line of standard error must begin with "manager branch=".
    ASSERT_EQ(banner.rfind("manager branch=", 0), 0u) << err;
    const size_t commit = banner.find(" commit=");
    ASSERT_NE(commit, std::string::npos) << banner;
    // The branch value must be non-empty, and the commit value after " commit=" too.
    EXPECT_GT(commit, std::string("manager branch=").size());
    EXPECT_GT(banner.size(), commit + std::string(" commit=").size());
    // No space follows " commit=", so the commit value is one word and the banner ends there.
    EXPECT_EQ(banner.find(' ', commit + 1), std::string::npos);

    const auto lines = mgr.LogLines();
    ASSERT_FALSE(lines.empty());
    // The first log line is an info line from EdgeMg.cpp carrying the banner text.
    EXPECT_TRUE(IsInfoLineOfEdgeMg(lines[0], banner)) << lines[0];
    EXPECT_FALSE(IsInfoLineOfEdgeMg("[info] [2026/03/20 09:07:18.123] [EdgeMg.cpp:] " + banner, banner));
}

TEST_F(ManagerE2E, DeployLockConversation) {
    StartAll();
    peer->Drain(kScheduler);
    struct Step {
        const char* content;
        const char* answer;
        // The scheduler command expected after this step, or 0 when the scheduler must receive
        // nothing.
        int scheduler;  // command the scheduler receives, 0 for none
    } steps[] = {
        {R"({"cmd_id":11,"cmd":0,"timeouts":60000000000})", R"({"cmd_id":11,"cmd":0,"result_code":0,"err_code":""})", 2},
        {R"({"cmd_id":12,"cmd":0,"timeouts":60000000000})", R"({"cmd_id":12,"cmd":0,"result_code":1,"err_code":""})", 0},
        {R"({"cmd_id":13,"cmd":2})", R"({"cmd_id":13,"cmd":2,"result_code":1,"err_code":"Error Deploy req Cmd"})", 0},
        {R"({"cmd_id":"x","cmd":1})", R"({"cmd_id":0,"cmd":0,"result_code":1,"err_code":"unmarshal content error"})", 0},
        {R"({"CMD_ID":14,"CMD":1})", R"({"cmd_id":14,"cmd":1,"result_code":0,"err_code":""})", 4},
        {R"({"cmd_id":15,"cmd":1})", R"({"cmd_id":15,"cmd":1,"result_code":0,"err_code":""})", 0},
        {R"({"cmd_id":9007199254740993,"cmd":0,"timeouts":60000000000})",
         R"({"cmd_id":9007199254740993,"cmd":0,"result_code":0,"err_code":""})", 2},
    };
    // The steps run in order on one manager and share its lock state. Step 11 locks and step 12 is
    // refused with result_code 1 while the lock is held. Step 13 uses an unknown cmd. Step "x" has
    // an id that is not a number, so the answer carries zeros and "unmarshal content error". Step
    // 14 uses upper-case keys and still releases the lock. Step 15 unlocks again without notifying
    // the scheduler. The last id is 2^53 + 1 and must come back digit for digit.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.content);
        EXPECT_EQ(Ask(s.content), Answer(s.answer));
        if (s.scheduler != 0) {
            EXPECT_EQ(peer->Next(kScheduler, 2s).value_or("<none>"), SchedulerRequest(s.scheduler));
        } else {
            // Waits 200 ms so that a wrongly sent scheduler message would have time to arrive
            // before the drain.
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(peer->Drain(kScheduler).empty());
        }
    }
    // At least one debug line shows the log level lets debug output through.
    EXPECT_TRUE(mgr.WaitLog("[debug]", 1s));
    for (const char* text : {"deploy locked", "deploy unlock", "Error Deploy req Cmd", "unmarshal content error"})
        EXPECT_TRUE(mgr.WaitLog(text, 1s)) << text;
}

TEST_F(ManagerE2E, LockReleasesItselfAfterItsTimeout) {
    StartAll();
    peer->Drain(kScheduler);
    // Zero: released right after the answer.
    EXPECT_EQ(Ask(R"({"cmd_id":1,"cmd":0,"timeouts":0})"),
              Answer(R"({"cmd_id":1,"cmd":0,"result_code":0,"err_code":""})"));
    EXPECT_EQ(peer->Next(kScheduler, 2s).value_or("<none>"), SchedulerRequest(2));
    EXPECT_EQ(peer->Next(kScheduler, 2s).value_or("<none>"), SchedulerRequest(4));
    EXPECT_TRUE(mgr.WaitLog("deploy timeout Unlock", 2s));

    // A short deadline: the update request follows about then, and the lock can be taken again.
    const auto t0 = std::chrono::steady_clock::now();
    // 400000000 ns is 400 ms, so the release, and with it command 4, comes no earlier than about
    // 350 ms after the request.
    EXPECT_EQ(Ask(R"({"cmd_id":2,"cmd":0,"timeouts":400000000})"),
              Answer(R"({"cmd_id":2,"cmd":0,"result_code":0,"err_code":""})"));
    EXPECT_EQ(peer->Next(kScheduler, 2s).value_or("<none>"), SchedulerRequest(2));
    EXPECT_EQ(peer->Next(kScheduler, 3s).value_or("<none>"), SchedulerRequest(4));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 350ms);

    // An unlock before the deadline: exactly one update, and no release by the timer later.
    EXPECT_EQ(Ask(R"({"cmd_id":3,"cmd":0,"timeouts":300000000})"),
              Answer(R"({"cmd_id":3,"cmd":0,"result_code":0,"err_code":""})"));
    EXPECT_EQ(peer->Next(kScheduler, 2s).value_or("<none>"), SchedulerRequest(2));
    // Unlocking before the 300 ms deadline releases once; the 600 ms sleep then proves the timer
    // sends no second release.
    EXPECT_EQ(Ask(R"({"cmd_id":4,"cmd":1})"), Answer(R"({"cmd_id":4,"cmd":1,"result_code":0,"err_code":""})"));
    EXPECT_EQ(peer->Next(kScheduler, 2s).value_or("<none>"), SchedulerRequest(4));
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(peer->Drain(kScheduler).empty());
    // The lock is free again, so a new lock succeeds.
    EXPECT_EQ(Ask(R"({"cmd_id":5,"cmd":0,"timeouts":60000000000})"),
              Answer(R"({"cmd_id":5,"cmd":0,"result_code":0,"err_code":""})"));
}

// Deadlines about as long as an unlock takes to arrive make expiries and unlock commands meet.
// Each lock must still be released exactly once, and a late expiry must never release a lock
// taken afterwards.
TEST_F(ManagerE2E, EveryLockIsReleasedExactlyOnce) {
    StartAll();
    peer->Drain(kScheduler);
    constexpr int kRounds = 40;
    for (int i = 1; i <= kRounds; ++i) {
        const std::string id = std::to_string(i);
        // Deadlines cycle through 0, 250000, 500000, 750000 and 1000000 ns; for example i = 3
        // gives 750 µs, close to how long the unlock request takes to arrive.
        const std::string ns = std::to_string((i % 5) * 250'000);
        ASSERT_EQ(Ask(R"({"cmd_id":)" + id + R"(,"cmd":0,"timeouts":)" + ns + "}"),
                  Answer(R"({"cmd_id":)" + id + R"(,"cmd":0,"result_code":0,"err_code":""})"));
        // The unlock always succeeds, whether or not the deadline already released the lock.
        ASSERT_EQ(Ask(R"({"cmd_id":)" + id + R"(,"cmd":1})"),
                  Answer(R"({"cmd_id":)" + id + R"(,"cmd":1,"result_code":0,"err_code":""})"));
    }
    std::vector<std::string> seen;
    while (seen.size() < 2 * kRounds) {
        auto m = peer->Next(kScheduler, 3s);
        if (!m) break;
        seen.push_back(*m);
    }
    std::this_thread::sleep_for(300ms);
    for (auto& extra : peer->Drain(kScheduler)) seen.push_back(extra);
    ASSERT_EQ(seen.size(), 2u * kRounds);
    // Exactly one lock (2) and one release (4) per round, strictly alternating, so no lock was
    // released twice or left held.
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], SchedulerRequest(i % 2 == 0 ? 2 : 4)) << i;

    EXPECT_EQ(Ask(R"({"cmd_id":100,"cmd":0,"timeouts":60000000000})"),
              Answer(R"({"cmd_id":100,"cmd":0,"result_code":0,"err_code":""})"));
    std::this_thread::sleep_for(300ms);
    // Lock 101 is refused, so no late expiry from the rounds above released lock 100, taken 300 ms
    // earlier.
    EXPECT_EQ(Ask(R"({"cmd_id":101,"cmd":0,"timeouts":60000000000})"),
              Answer(R"({"cmd_id":101,"cmd":0,"result_code":1,"err_code":""})"));
}

TEST_F(ManagerE2E, StartsWithinAboutHalfASecondOfALateServer) {
    // The server is created but not started, so the manager first finds no bus.
    server = std::make_unique<NatsServer>(false);
    ASSERT_TRUE(mgr.Start(server->Url()));
    std::this_thread::sleep_for(1200ms);
    // The banner is logged before the bus is tried.
    EXPECT_TRUE(mgr.WaitLog("manager branch=", 2s));
    // Started 1.2 s after the manager, which meanwhile keeps retrying its connection.
    ASSERT_TRUE(server->Start());
    const auto up = std::chrono::steady_clock::now();
    peer = std::make_unique<BusPeer>(server->Url());
    ASSERT_TRUE(peer->Ok());
    ASSERT_TRUE(peer->Subscribe(kPeer, true));
    ASSERT_TRUE(WaitServing(5s));
    // Retry step 500 ms, plus generous slack for a loaded test machine.
    EXPECT_LT(std::chrono::steady_clock::now() - up, 2s);
}

TEST_F(ManagerE2E, SilentSchedulerIsLoggedAfterFifteenSeconds) {
    // The scheduler subject receives messages but never answers.
    StartAll(/*schedulerAnswers=*/false);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(R"({"cmd_id":1,"cmd":0,"timeouts":60000000000})"),
              Answer(R"({"cmd_id":1,"cmd":0,"result_code":0,"err_code":""})"));
    ASSERT_TRUE(mgr.WaitLog("[error]", 20s));
    // The error comes no earlier than about 15 s after the request, allowing 1 s of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 14s);
    bool timeoutLine = false;
    for (const auto& l : mgr.LogLines())
        if (l.find("[error]") != std::string::npos && l.find("CompBusinessMg.cpp") != std::string::npos) timeoutLine = true;
    EXPECT_TRUE(timeoutLine);
}

TEST_F(ManagerE2E, BroadcastsOneAnnouncementOnConnect) {
    server = std::make_unique<NatsServer>();
    peer = std::make_unique<BusPeer>(server->Url());
    // Subscribing before the manager starts ensures the announcement is not missed.
    ASSERT_TRUE(peer->Subscribe("qviot.broadcast.QV_EDGE_MGT"));
    ASSERT_TRUE(mgr.Start(server->Url()));
    EXPECT_EQ(peer->Next("qviot.broadcast.QV_EDGE_MGT", 5s).value_or("<none>"),
              R"({"src":"qviot.local.QV_EDGE_MGT","topic":"brd.nats.connect","content":""})");
    std::this_thread::sleep_for(300ms);
    // After 300 ms no second announcement has arrived, so the manager sends exactly one per
    // connection.
    EXPECT_TRUE(peer->Drain("qviot.broadcast.QV_EDGE_MGT").empty());
}

}  // namespace
