// The manager's root object in this process: the idle task and service after the bus connection
// was closed and made again.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BusPeer.h"
#include "CmdFixtures.h"
#include "CompDeploy.h"
#include "EdgeMg.h"
#include "NatsServer.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kManager = "qviot.local.QV_EDGE_MGT";
constexpr const char* kBroadcast = "qviot.broadcast.QV_EDGE_MGT";
constexpr const char* kPeer = "qviot.local.QV_TEST_PEER";

// A deploy request gets its answer within a few seconds. The announcement of a new connection
// comes before the own subject is subscribed again, so the first tries may find no responder.
bool Served(BusPeer& peer, int64_t cmdId) {
    const std::string env = std::string(R"({"src":")") + kPeer +
                            R"(","topic":"req.deploy.local","content":{"cmd_id":)" + std::to_string(cmdId) +
                            R"(,"cmd":1}})";
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        if (peer.Request(kManager, env, 500)) {
            auto answer = peer.Next(kPeer, 2s);
            return answer && answer->find(R"("cmd_id":)" + std::to_string(cmdId) + ",") != std::string::npos;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(EdgeMgInProcess, IdleTaskAndServiceAfterTheConnectionWasMadeAgain) {
    if (!NatsServer::Available()) GTEST_SKIP() << "nats-server not installed";
    NatsServer server;
    ASSERT_TRUE(server.Running());
    BusPeer peer(server.Url());
    ASSERT_TRUE(peer.Subscribe(kPeer));
    ASSERT_TRUE(peer.Subscribe(kBroadcast));

    cmdtest::TempDir tmp;
    const std::string manage = tmp.Path() + "/qorvan_iot/service_manage/manage";
    std::filesystem::create_directories(manage);
    cmdtest::ScopedCwd cwd(manage);
    std::string argv0 = manage + "/manager";
    char* argv[] = {argv0.data(), nullptr};

    auto* root = new EdgeMg();  // lives for the rest of the process, as in the program
    root->Init(1, argv, server.Url());
    SetGlobalEdgeMg(root);
    root->CreateComponents();
    EXPECT_EQ(root->StdFile.GetRootDir(), tmp.Path() + "/qorvan_iot");
    ASSERT_TRUE(peer.Next(kBroadcast, 3s).has_value());
    EXPECT_TRUE(Served(peer, 1));

    // Anything but the exact text "quit" leaves the idle task waiting.
    for (const std::any& v : {std::any(std::string("QUIT")), std::any(std::string("quit ")), std::any(5),
                              std::any(std::string(""))}) {
        root->idle->EmitSync(v);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(root->idle->Live(), 1);
    EXPECT_TRUE(peer.Drain(kBroadcast).empty());

    // A closed connection goes through the connect loop; the own subject is subscribed again.
    root->NATS->Close();
    ASSERT_TRUE(peer.Next(kBroadcast, 5s).has_value());
    EXPECT_TRUE(Served(peer, 2));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(peer.Drain(kBroadcast).empty());

    // "quit" ends the idle task, which closes the bus client (and the client connects again).
    root->idle->EmitSync(std::any(std::string("quit")));
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (root->idle->Live() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(root->idle->Live(), 0);
    ASSERT_TRUE(peer.Next(kBroadcast, 5s).has_value());
    EXPECT_TRUE(Served(peer, 3));
    EXPECT_EQ(root->CompDeploy->State(), DeployUnlocked);
}

}  // namespace
