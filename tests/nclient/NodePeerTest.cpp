// End to end with an independent peer: the npm NATS client, driven by tests/node/peer.js.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProgRun.h"
#include "NClient.h"
#include "NatsServer.h"

extern char** environ;

namespace {

// peer.js and its node_modules sit under the source tree named at build time by TEST_SOURCE_DIR,
// so the test runs from any working directory.
const std::string kNodeDir = std::string(TEST_SOURCE_DIR) + "/tests/node";

// True for anything stat can see, directories included, which the node_modules/nats check relies
// on.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Runs node with the arguments and returns its standard output (empty on failure to start).
std::string runNode(const std::vector<std::string>& args) { return progrun::Run("node", args).out; }

// Splits on newlines with getline, which drops each newline, so a final newline adds no empty
// entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(NodePeer, RequestIsEchoedAndAnsweredOnThePeersSubject) {
    if (!NatsServer::Available()) GTEST_SKIP() << "nats-server missing";
    // An empty version string means node could not start, since runNode returns empty output in
    // that case.
    if (!exists(kNodeDir + "/node_modules/nats") || runNode({"--version"}).empty())
        GTEST_SKIP() << "node or the npm nats client missing (scripts/setup.sh installs them)";

    NatsServer srv;
    ASSERT_TRUE(srv.Running());
    std::unique_ptr<NClient> c(NClient::Init(srv.Url(), "qviot.local.QV_EDGE_MGT", "", 16));
    c->Connect();
    c->SubscribeDefault();
    // The handler answers every request on its topic with the same fixed reply; the expected
    // answer below carries these 5 and 2 as cmd_id and cmd.
    c->RegistInterestTopic(c->GetMySubj(), "req.comp.update", 10,
                           [](TopicFilt* tf, const std::string&, const StdHead& head, const std::string&) {
                               STStdRsp().Reply(std::nullopt, 5, 2, tf, head);
                           });

    // The src field names the peer, and the expected answer below goes to that subject with the
    // topic's req turned into rsp.
    const std::string req =
        R"({"src":"qviot.local.NODE_PEER","topic":"req.comp.update","content":{"cmd":2,"path":"/x","key":"k"}})";
    auto out = lines(runNode({kNodeDir + "/peer.js", srv.Url(), "qviot.local.NODE_PEER", "qviot.local.QV_EDGE_MGT",
                              req, "1", "5000"}));
    // The echo and the answer travel independently; either may come first.
    ASSERT_EQ(out.size(), 3u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[2], "done");
    // Sorting the two unordered lines puts the msg line before the reply line, whatever order they
    // arrived in.
    std::vector<std::string> first(out.begin(), out.begin() + 2);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first[0],
              "msg qviot.local.NODE_PEER "
              R"({"src":"qviot.local.QV_EDGE_MGT","topic":"rsp.comp.update","content":)"
              R"({"cmd_id":5,"cmd":2,"result_code":0,"err_code":"NULL"}})");
    EXPECT_EQ(first[1], "reply " + req);
}

}  // namespace
