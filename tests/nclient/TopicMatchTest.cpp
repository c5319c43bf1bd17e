// Pure rules of the bus client: topic patterns and subject forms.

#include <gtest/gtest.h>

#include "NatsWraper.h"
#include "TopicFilt.h"

namespace {

struct MatchCase {
    const char* actual;
    const char* pattern;
    bool match;
};

TEST(TopicMatch, PatternTable) {
    const MatchCase cases[] = {
        {"s.req.deploy.local", "s.req.deploy.local", true},
        {"s.req.deploy.local", "s.req.*.local", true},
        {"s.req.deploy.local", "s.req.>", true},
        {"s.req", "s.req.>", false},  // ">" needs at least one token
        {"s.req.a.b", "s.req.*", false},
        {"s.req.a", "s.req.a.b", false},
        {"s.x.y", "s.>.z", true},      // nothing after ">" is compared
        {"s.req.*", "s.req.a", false},  // "*" in the actual text is an ordinary token
        {"s.req.a", "s.req.a.>", false},
        {"s.req.a.b.c", "s.*.a.>", true},
        {"a..b", "a.*.b", true},  // empty tokens count
        {"a..b", "a.b", false},
        {"", "", true},
        {"", ">", true},  // one empty token
        {"x", ">", true},
        {"x", "*", true},
        {"x.y", "*", false},
        {"s.req.deploy.local", "s.req.deploy", false},
        {"qviot.local.QV_EDGE_MGT.req.aVd.local", "qviot.local.QV_EDGE_MGT.req.aVd.local", true},
        {"qviot.local.QV_EDGE_MGT.req.aVd.local", "qviot.local.QV_EDGE_MGT.req.configuration.local", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TopicFilt::isMatchTopic(c.actual, c.pattern), c.match)
            << "actual '" << c.actual << "' pattern '" << c.pattern << "'";
    }
}

TEST(TopicMatch, BroadcastSubject) {
    const std::pair<const char*, const char*> cases[] = {
        {"qviot.local.QV_EDGE_MGT", "qviot.broadcast.QV_EDGE_MGT"},
        {"qviot.QV_EDGE_MGT", "qviot.QV_EDGE_MGT"},  // no ".local.": unchanged
        {"a.local.b.local.c", "a.broadcast.b.broadcast.c"},
        {"a.local.local.c", "a.broadcast.local.c"},  // overlapping forms: the first one wins
        {"local.x", "local.x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TransLocal2Brd(in), out) << in;
}

}  // namespace
