/*
 * Tests for CmdBuf and ExCmd through their public calls. run is the common path: Init with program
 * and arguments, Exec, WaitDone for the success flag, then Output and Error, which the tests show
 * are emptied by reading. The cases pin down the child's environment of exactly six named
 * variables, arguments passed without shell interpretation, failure for every way a run can go
 * wrong, reading both pipes together, which descriptors the child gets, Kill before and during a
 * run, timed waits, and that each run reports only its own outcome. Tests that change process-wide
 * state do it through scoped objects or restore it before asserting.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CmdBuf.h"
#include "CmdFixtures.h"
#include "ExCmd.h"

using cmdtest::ScopedEnv;
using cmdtest::TempDir;
using cmdtest::WriteFile;

namespace {

std::string envOf(const char* name)
{
    const char* v = std::getenv(name);
    // Unset variables read as empty, matching how the child's environment is expected to show
    // them.
    return v ? v : "";
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops each newline, and a trailing newline adds no empty last element.
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

struct RunResult {
    bool ok;
    std::string out;
    std::string err;
};

// A fresh ExCmd per call, so concurrent callers never share buffers.
RunResult run(const std::string& program, const std::vector<std::string>& args)
{
    ExCmd c;
    c.Init(program, args);
    c.Exec();
    bool ok = c.WaitDone();
    return {ok, c.Output(), c.Error()};
}

}  // namespace

TEST(CmdBuf, WriteTruncateReset)
{
    CmdBuf b;
    auto [n, err] = b.Write("abc");
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(err);
    // The explicit length carries an embedded NUL, showing the buffer keeps raw bytes rather than
    // C strings.
    b.Write(std::string_view("d\0e", 3));
    EXPECT_EQ(b.TruncateString(), std::string("abcd\0e", 6));
    // TruncateString takes the contents and empties the buffer, so the second call returns
    // nothing.
    EXPECT_EQ(b.TruncateString(), "");
    b.Write("x");
    b.Reset();
    EXPECT_EQ(b.TruncateString(), "");
}

TEST(CmdBuf, ConcurrentWritersAndReaderLoseNothing)
{
    CmdBuf b;
    constexpr int kWrites = 20000;
    std::string taken;
    std::thread w1([&] { for (int i = 0; i < kWrites; ++i) b.Write("a"); });
    std::thread w2([&] { for (int i = 0; i < kWrites; ++i) b.Write("bb"); });
    // The reader drains while both writers run; the call after join takes the rest, so the totals
    // must be exactly 20000 a's and 40000 b's.
    for (int i = 0; i < 1000; ++i)
        taken += b.TruncateString();
    w1.join();
    w2.join();
    taken += b.TruncateString();
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 'a'), kWrites);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 'b'), 2 * kWrites);
}

// The child sees exactly six variables, in a fixed order, with our values.
TEST(ExCmd, EnvironmentIsExactlySixVariablesInOrder)
{
    // Set only in this process; the exact comparison below fails if it shows up in the child.
    ScopedEnv marker("EXCMD_TEST_MARKER", "leak");
    struct Case {
        const char* name;
        std::optional<std::string> user;
        std::optional<std::string> shlvl;
    } cases[] = {
        {"values as set", std::string("someone"), std::string("3")},
        {"unset ones are empty", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv user("USER", c.user);
        ScopedEnv shlvl("SHLVL", c.shlvl);
        std::string want;
        // Built from this process's values in the fixed order the child's environment must have.
        for (const char* n : {"USER", "HOME", "SHELL", "SHLVL", "LOGNAME", "PATH"})
            want += std::string(n) + "=" + envOf(n) + "\n";
        RunResult r = run("env", {});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, want);
    }
}

TEST(ExCmd, WithoutPathNamesAreNotFoundButPathsStillRun)
{
    // Covers both PATH unset and PATH set to empty.
    for (std::optional<std::string> path : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(path ? "PATH empty" : "PATH unset");
        ScopedEnv p("PATH", path);
        EXPECT_FALSE(run("true", {}).ok);
        RunResult r = run("/usr/bin/env", {});
        EXPECT_TRUE(r.ok);
        ASSERT_FALSE(lines(r.out).empty());
        // env is named by path, so it still runs; its last line shows PATH passed on as empty in
        // both cases.
        EXPECT_EQ(lines(r.out).back(), "PATH=");
    }
}

TEST(ExCmd, ArgumentsArriveUnchanged)
{
    // Spaces, quotes, glob and shell characters, an empty string and an option-like -n must reach
    // printf literally; printf reuses the format for each argument, bracketing each.
    RunResult r = run("printf", {"[%s]", "a b", "*", "$HOME", "'q' \"d\"", "", ";ls|x>y", "-n"});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "[a b][*][$HOME]['q' \"d\"][][;ls|x>y][-n]");
}

TEST(ExCmd, FailedRunKeepsOutputAndBuffersEmptyAfterReading)
{
    TempDir d;
    WriteFile(d / "fail.sh", "#!/bin/sh\necho to-out\necho to-err >&2\nexit 1\n", 0755);
    ExCmd c;
    c.Init(d / "fail.sh", {});
    c.Exec();
    EXPECT_FALSE(c.WaitDone());
    EXPECT_EQ(c.Output(), "to-out\n");
    // Reading takes the text, so the second read of each stream is empty.
    EXPECT_EQ(c.Output(), "");
    EXPECT_EQ(c.Error(), "to-err\n");
    EXPECT_EQ(c.Error(), "");
}

TEST(ExCmd, ClearDropsCollectedOutput)
{
    ExCmd c;
    c.Init("sh", {"-c", "echo o; echo e >&2"});
    c.exec();
    EXPECT_TRUE(c.WaitDone());
    c.ClearOutput();
    c.ClearError();
    EXPECT_EQ(c.Output(), "");
    EXPECT_EQ(c.Error(), "");
}

TEST(ExCmd, SilentChildGivesEmptyOutput)
{
    RunResult r = run("true", {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// Every way a program cannot be started or does not end well is "failed".
TEST(ExCmd, RunsThatCannotStartOrEndBadlyFail)
{
    TempDir d;
    // Each file is one way to fail: no interpreter line, no execute bit, and a script that kills
    // itself with SIGKILL.
    WriteFile(d / "noshebang", "echo hi\n", 0755);
    WriteFile(d / "notexec", "#!/bin/sh\nexit 0\n", 0644);
    WriteFile(d / "signalled", "#!/bin/sh\nkill -9 $$\n", 0755);
    WriteFile(d / "fine", "#!/bin/sh\nexit 0\n", 0755);
    struct Case {
        std::string program;
        bool ok;
    } cases[] = {
        {"no-such-program-here", false},
        {d / "missing", false},
        {d / "noshebang", false},
        {d / "notexec", false},
        {d.Path(), false},
        {d / "signalled", false},
        {"false", false},
        {d / "fine", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(run(c.program, {}).ok, c.ok);
    }
}

// Both streams are read together: a child that fills the error pipe while we
// would otherwise be reading only standard output must not hang.
TEST(ExCmd, LargeOutputOnBothStreams)
{
    // 4 MiB per block is far larger than a typical pipe buffer, so reading one stream at a time
    // would leave the child blocked on the other.
    constexpr int kSize = 4 * 1024 * 1024;
    std::string n = std::to_string(kSize);
    TempDir d;
    WriteFile(d / "big.sh",
              "#!/bin/sh\n"
              "head -c " + n + " /dev/zero | tr '\\0' e >&2\n"
              "head -c " + n + " /dev/zero | tr '\\0' o\n"
              "head -c " + n + " /dev/zero | tr '\\0' e >&2\n",
              0755);
    RunResult r = run(d / "big.sh", {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out.size(), static_cast<std::size_t>(kSize));
    // Two error blocks surround the output block, hence twice kSize.
    EXPECT_EQ(r.err.size(), static_cast<std::size_t>(2 * kSize));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'o'), kSize);
}

TEST(ExCmd, ChildGetsOnlyStandardDescriptorsAndEmptyInput)
{
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 0);
    // Descriptor 100 stays open across exec unless ExCmd closes extra descriptors itself.
    ASSERT_EQ(::dup2(fd, 100), 100);
    ::close(fd);

    RunResult r = run("ls", {"/proc/self/fd"});
    ::close(100);
    EXPECT_TRUE(r.ok);
    // ls itself holds one more descriptor (3) for the directory it lists.
    std::set<std::string> fds;
    for (const auto& l : lines(r.out))
        fds.insert(l);
    EXPECT_EQ(fds.count("100"), 0u) << r.out;
    for (const auto& f : fds)
        EXPECT_LE(std::stoi(f), 3) << r.out;

    // With empty input cat ends at once with no output instead of waiting for input.
    RunResult in = run("cat", {});
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.out, "");
}

TEST(ExCmd, KillEndsRunningChildAsFailed)
{
    ExCmd c;
    c.Init("sleep", {"30"});
    c.Exec();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.WaitDoneTimeout(20'000'000));  // 20 ms: still running
    auto waited = std::chrono::steady_clock::now() - t0;
    // The bounds show the timed wait really waited about its limit and did not block until the
    // child ended.
    EXPECT_GE(waited, std::chrono::milliseconds(15));
    EXPECT_LT(waited, std::chrono::seconds(2));
    c.Kill();
    // A killed child counts as failed, and the ten-second bound shows the wait did not last for
    // the 30-second sleep.
    EXPECT_FALSE(c.WaitDone());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(ExCmd, KillBeforeExecPreventsTheRun)
{
    TempDir d;
    ExCmd c;
    c.Init("touch", {d / "made"});
    // Kill before Exec must cancel the coming run; the missing file shows touch never ran.
    c.Kill();
    c.Exec();
    EXPECT_FALSE(c.WaitDone());
    EXPECT_FALSE(std::filesystem::exists(d / "made"));
}

TEST(ExCmd, WaitDoneTimeoutReturnsOutcomeWhenItArrives)
{
    ExCmd c;
    c.Init("true", {});
    c.Exec();
    // The limit is in nanoseconds, ten seconds here, ample for true to finish.
    EXPECT_TRUE(c.WaitDoneTimeout(10'000'000'000));
}

// An outcome nobody took does not stand in for the next run's.
TEST(ExCmd, NextRunReportsItsOwnOutcome)
{
    ExCmd c;
    c.Init("false", {});
    c.exec();  // "failed" now waits, untaken
    c.Init("true", {});
    c.Exec();
    EXPECT_TRUE(c.WaitDone());
    c.Init("false", {});
    c.Exec();
    EXPECT_FALSE(c.WaitDone());
}

TEST(ExCmd, InitRecordsProgramArgumentsAndResolvedPath)
{
    ExCmd c;
    c.Init("printf", {"x"});
    EXPECT_EQ(c.Args(), (std::vector<std::string>{"printf", "x"}));
    EXPECT_TRUE(c.Path().ends_with("/printf")) << c.Path();
    // The recorded environment holds the six variables checked in the environment test.
    EXPECT_EQ(c.Env().size(), 6u);
}

TEST(ExCmd, ConcurrentRunsKeepTheirOwnOutput)
{
    constexpr int kThreads = 4;
    constexpr int kRuns = 15;
    std::vector<std::thread> ts;
    std::vector<int> bad(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t, &bad] {
            for (int i = 0; i < kRuns; ++i) {
                std::string want = std::to_string(t) + "-" + std::to_string(i);
                RunResult r = run("printf", {"%s", want});
                // Each thread expects its own tag, e.g. thread 2 run 7 expects 2-7; any mixed-up
                // or failed run counts as bad.
                if (!r.ok || r.out != want)
                    ++bad[t];
            }
        });
    for (auto& t : ts)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

// When the end status is lost (children reaped by the system because SIGCHLD
// is ignored) the run must not be reported as a success.
TEST(ExCmd, LostEndStatusIsNotASuccess)
{
    // With SIGCHLD ignored the kernel reaps children itself, so waitpid cannot obtain an exit
    // status.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &ign, &old), 0);
    bool ok = run("true", {}).ok;
    ::sigaction(SIGCHLD, &old, nullptr);
    EXPECT_FALSE(ok);
}
