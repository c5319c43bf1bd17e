// Manager start-up: resident memory after start-up with all its components, and the time from
// the bus server becoming reachable to the first deployment request answered.
// Goals: under 8 MiB; within the 500 ms connect retry step plus 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BusPeer.h"
#include "ManagerProc.h"
#include "NatsServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPeer = "qviot.local.QV_BENCH_PEER";

long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Sends unlock requests until one is answered; the time of that answer.
bool firstAnswer(BusPeer& peer, Clock::time_point deadline, Clock::time_point& at) {
    const std::string env = std::string(R"({"src":")") + kPeer +
                            R"(","topic":"req.deploy.local","content":{"cmd_id":1,"cmd":1}})";
    while (Clock::now() < deadline) {
        if (peer.Request("qviot.local.QV_EDGE_MGT", env, 20) && peer.Next(kPeer, 20ms)) {
            at = Clock::now();
            return true;
        }
    }
    return false;
}

}  // namespace

int main() {
    if (!NatsServer::Available()) {
        std::printf("manager_bench: nats-server missing\n");
        return 1;
    }
    std::vector<double> startMs;
    long rssKiB = 0;
    for (int round = 0; round < 5; ++round) {
        NatsServer server(false);
        ManagerProc mgr;
        if (!mgr.Start(server.Url())) return 1;
        // Let the manager sit in its connect loop, at a random phase of its retry step.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 + 97 * round));
        if (!server.Start()) return 1;
        const auto up = Clock::now();
        BusPeer peer(server.Url());
        if (!peer.Ok() || !peer.Subscribe(kPeer)) return 1;
        Clock::time_point answered;
        if (!firstAnswer(peer, up + 10s, answered)) {
            std::printf("manager_bench: no answer within 10 s\n");
            return 1;
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(answered - up).count());
        std::this_thread::sleep_for(300ms);
        rssKiB = std::max(rssKiB, residentKiB(mgr.Pid()));
    }
    std::sort(startMs.begin(), startMs.end());
    std::printf("server reachable -> first deploy answer: min %.0f ms, median %.0f ms, max %.0f ms (goal <= 550 ms)\n",
                startMs.front(), startMs[startMs.size() / 2], startMs.back());
    std::printf("manager resident memory after start-up: %.2f MiB (goal < 8 MiB)\n", rssKiB / 1024.0);
    const bool ok = startMs.back() <= 550 && rssKiB < 8 * 1024;
    std::printf("manager_bench: %s\n", ok ? "goals met" : "goals NOT met");
    return 0;
}
