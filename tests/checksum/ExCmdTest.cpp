/*
 * Tests ExCmd, which runs a program found by name without a shell, with a fixed environment, and
 * collects all of its output. Also tests DigestMatches, which compares the first blank-ended piece
 * of that output with the expected digest.
 */
#include "ExCmd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The env program's output shows both the fixed variables and their order, with nothing inherited
// from the test process.
TEST(ExCmd, ChildGetsExactlyTheFixedEnvironment) {
    ExCmd cmd;
    cmd.Make("env", {});
    ASSERT_FALSE(cmd.Prepared().path.empty());
    EXPECT_EQ(cmd.Output(),
              "USER=root\nHOME=/home/root\nSHELL=/bin/sh\nSHLVL=1\nLOGNAME=root\n"
              "XDG_RUNTIME_DIR=/run/user/0\n"
              "PATH=/usr/local/bin:/usr/bin:/bin:/xt/scripts:/usr/local/sbin:/usr/sbin:/sbin:/xt/scripts\n");
}

TEST(ExCmd, CollectsLongOutputCompletely) {
    ExCmd cmd;
    // An odd size just over a million bytes shows that the output is neither cut off nor padded.
    cmd.Make("head", {"-c", "1000003", "/dev/zero"});
    EXPECT_EQ(cmd.Output().size(), 1000003u);
}

// An unresolved program leaves the path empty and gives empty output. Md5Sum is false even against
// an empty expected value.
TEST(ExCmd, UnknownProgramGivesNoOutput) {
    ExCmd cmd;
    cmd.Make("no-such-program-here", {"x"});
    EXPECT_TRUE(cmd.Prepared().path.empty());
    EXPECT_EQ(cmd.Output(), "");
    EXPECT_FALSE(cmd.Md5Sum("/dev/null", ""));
}

// With no shell, "$HOME" and "*" stay literal and the empty argument still yields its own "|".
TEST(ExCmd, ArgumentsPassedAsGivenWithoutShell) {
    ExCmd cmd;
    cmd.Make("printf", {"%s|", "a b", "$HOME", "*", ""});
    EXPECT_EQ(cmd.Output(), "a b|$HOME|*||");
}

TEST(ExCmd, DigestOfEmptyInput) {
    ExCmd cmd;
    EXPECT_TRUE(cmd.Md5Sum("/dev/null", "d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_TRUE(cmd.Sha256Sum("/dev/null", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A sha256 digest given to Sha224Sum fails, so each method runs its own program.
    EXPECT_FALSE(cmd.Sha224Sum("/dev/null", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(DigestMatches, ComparesFirstPieceExactly) {
    struct Case {
        std::string output, exp;
        bool match;
    };
    // The digest must be followed by a blank: "abc" alone fails, and a leading space makes the
    // first piece empty. A newline does not end the piece, so "abc\n  file" fails.
    const Case cases[] = {
        {"abc  file\n", "abc", true},   {"abc ", "abc", true},        {"abc", "abc", false},
        {"", "", false},                {"abcd  file", "abc", false}, {"ab  file", "abc", false},
        {"ABC  file", "abc", false},    {" abc file", "abc", false},  {"abc\n  file", "abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DigestMatches(c.output, c.exp), c.match) << '"' << c.output << '"';
}

}  // namespace
