/*
 * Table-driven tests of OptParse. They cover accepted spellings of an option and its value, where
 * parsing stops and what is left in Rest, the exact error texts, when help is reported, and the
 * sorted usage text.
 */
#include "OptParse.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using Status = OptParse::Status;

// Option a has a nonempty default to tell "not given" from "given empty"; option b defaults to
// empty.
OptParse makeParser() {
    OptParse p;
    p.AddString("a", "def-a", "first");
    p.AddString("b", "", "second");
    return p;
}

struct ParseCase {
    const char* what;
    Args args;
    Status status;
    std::string message;
    std::map<std::string, std::string> values;  // checked only when parsing succeeds
    Args rest;
};

// Test names show the case, not the bytes of the record.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class OptParseCases : public ::testing::TestWithParam<ParseCase> {};

// Values and the rest are compared only for Ok rows. Error and help rows check just the status and
// message.
TEST_P(OptParseCases, Parses) {
    const auto& c = GetParam();
    OptParse p = makeParser();
    auto res = p.Parse(c.args);
    EXPECT_EQ(res.status, c.status) << c.what;
    EXPECT_EQ(res.message, c.message) << c.what;
    if (c.status == Status::Ok) {
        for (const auto& [name, value] : c.values) EXPECT_EQ(p.Get(name), value) << c.what << " -" << name;
        EXPECT_EQ(p.Rest(), c.rest) << c.what;
    }
}

// A value is always taken from the next argument, even "-b" or "-". Parsing stops at the first
// word or lone dash, and those go to Rest along with everything after them; "--" is dropped. Help
// is reported only before such a stop, and error messages name the option with one dash.
const ParseCase kCases[] = {
    {"nothing", {}, Status::Ok, "", {{"a", "def-a"}, {"b", ""}}, {}},
    {"value as next argument", {"-a", "1", "-b", "2"}, Status::Ok, "", {{"a", "1"}, {"b", "2"}}, {}},
    {"two dashes and =", {"--a=1", "--b", "2"}, Status::Ok, "", {{"a", "1"}, {"b", "2"}}, {}},
    {"empty value after =", {"-a="}, Status::Ok, "", {{"a", ""}}, {}},
    {"value keeps later =", {"-b=x=y"}, Status::Ok, "", {{"b", "x=y"}}, {}},
    {"value may start with a dash", {"-a", "-b"}, Status::Ok, "", {{"a", "-b"}, {"b", ""}}, {}},
    {"value may be a lone dash", {"-a", "-"}, Status::Ok, "", {{"a", "-"}}, {}},
    {"later one wins", {"-a", "1", "-a", "2"}, Status::Ok, "", {{"a", "2"}}, {}},
    {"stops at a word", {"-a", "1", "word", "-b", "2"}, Status::Ok, "", {{"a", "1"}, {"b", ""}},
     {"word", "-b", "2"}},
    {"stops at a lone dash", {"-", "-a", "1"}, Status::Ok, "", {{"a", "def-a"}}, {"-", "-a", "1"}},
    {"double dash is consumed", {"-b", "x", "--", "-a", "1"}, Status::Ok, "", {{"a", "def-a"}, {"b", "x"}},
     {"-a", "1"}},
    {"undefined option", {"-zz"}, Status::Error, "flag provided but not defined: -zz", {}, {}},
    {"undefined with =", {"--zz=1"}, Status::Error, "flag provided but not defined: -zz", {}, {}},
    {"undefined after a good one", {"-a", "1", "-c"}, Status::Error, "flag provided but not defined: -c", {}, {}},
    {"missing value", {"-b"}, Status::Error, "flag needs an argument: -b", {}, {}},
    {"missing value, two dashes", {"-a", "1", "--b"}, Status::Error, "flag needs an argument: -b", {}, {}},
    {"three dashes", {"---a"}, Status::Error, "bad flag syntax: ---a", {}, {}},
    {"no name before =", {"-=x"}, Status::Error, "bad flag syntax: -=x", {}, {}},
    {"two dashes, no name before =", {"--=x"}, Status::Error, "bad flag syntax: --=x", {}, {}},
    {"-h", {"-h"}, Status::Help, "", {}, {}},
    {"-help", {"-help"}, Status::Help, "", {}, {}},
    {"--help", {"--help"}, Status::Help, "", {}, {}},
    {"--h after an option", {"-a", "1", "--h"}, Status::Help, "", {}, {}},
    {"help after a word is ignored", {"word", "-h"}, Status::Ok, "", {{"a", "def-a"}}, {"word", "-h"}},
};

INSTANTIATE_TEST_SUITE_P(Table, OptParseCases, ::testing::ValuesIn(kCases));

// A defined "h" takes a value like any option. "-help" still means help because only "h" was
// defined.
TEST(OptParse, DefinedHelpOptionIsAnOrdinaryOption) {
    OptParse p;
    p.AddString("h", "", "host");
    auto res = p.Parse(Args{"-h", "box"});
    EXPECT_EQ(res.status, Status::Ok);
    EXPECT_EQ(p.Get("h"), "box");
    EXPECT_EQ(p.Parse(Args{"-help"}).status, Status::Help);
}

// The argc/argv form skips argv[0], so "prog" is not treated as a word that ends parsing.
TEST(OptParse, ArgvFormSkipsTheProgramName) {
    OptParse p = makeParser();
    const char* argv[] = {"prog", "-a", "x", "rest"};
    EXPECT_EQ(p.Parse(4, argv).status, Status::Ok);
    EXPECT_EQ(p.Get("a"), "x");
    EXPECT_EQ(p.Rest(), Args{"rest"});
}

// IsSet is true for an option given with an empty value. An unknown name is not set and reads as
// empty.
TEST(OptParse, IsSetOnlyForGivenOptions) {
    OptParse p = makeParser();
    ASSERT_EQ(p.Parse(Args{"-b="}).status, Status::Ok);
    EXPECT_TRUE(p.IsSet("b"));
    EXPECT_FALSE(p.IsSet("a"));
    EXPECT_FALSE(p.IsSet("nope"));
    EXPECT_EQ(p.Get("nope"), "");
}

// Byte order puts "S" before the lowercase names. A default is shown only when it is nonempty.
TEST(OptParse, UsageListsOptionsInByteOrder) {
    OptParse p;
    p.AddString("project", "", "Project file");
    p.AddString("S", "", "sn");
    p.AddString("t", "md5", "kind");
    EXPECT_EQ(p.Defaults(),
              "  -S string\n    \tsn\n"
              "  -project string\n    \tProject file\n"
              "  -t string\n    \tkind (default \"md5\")\n");
}

}  // namespace
