/*
 * Tests Loger and MyFormatter, which write lines shaped "[level] [YYYY/MM/DD HH:MM:SS.mmm]
 * [file:line] message". The file tests cover level filtering, capture of the caller's file and
 * line, and the log path chosen from directory and name. They also cover permissions, appending,
 * dropping of over-long entries, stderr reports when writing fails, and concurrent entries that
 * stay whole. The remaining tests cover stderr output in other modes or without a global Loger,
 * and how fatal and panic entries end the process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
// libstdc++'s regex trips a false -Wmaybe-uninitialized under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LogTestUtil.h"
#include "Loger.h"
#include "MyFormatter.h"

namespace {

namespace fs = std::filesystem;

// Pattern for the millisecond timestamp that every line carries; it is spliced into the
// expected-line regexes below.
const std::string kTime = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // Keeps permission bits plus setuid, setgid and sticky; a failed stat is recorded as a test
    // failure and the zeroed mode comes back.
    return st.st_mode & 07777;
}

TEST(MyFormatterTest, ExactLine) {
    const auto t = LocalTime(2026, 3, 20, 9, 7, 18, 123);

    spdlog::details::log_msg withCaller(t, spdlog::source_loc("/src/deep/S", 57, "f"), "", ToSpdLevel(LOG_LEVEL_DEBUG),
                                        "deploy locked");
    EXPECT_EQ(MyFormatter::Format(withCaller), "[debug] [2026/03/20 09:07:18.123] [S:57] deploy locked\n");

    spdlog::details::log_msg noCaller(t, spdlog::source_loc{}, "", ToSpdLevel(LOG_LEVEL_PANIC), "x");
    EXPECT_EQ(MyFormatter::Format(noCaller), "[panic] [2026/03/20 09:07:18.123] [:0] x\n");

    // The formatter appends to the buffer it is given.
    spdlog::memory_buf_t buf;
    // The static Format returns a new string, whereas format appends, so the "keep|" prefix must
    // survive in front of the entry.
    buf.append(std::string_view("keep|"));
    MyFormatter().format(noCaller, buf);
    EXPECT_EQ(std::string(buf.data(), buf.size()), "keep|[panic] [2026/03/20 09:07:18.123] [:0] x\n");
}

TEST(MyFormatterTest, EveryLevelHasItsWord) {
    // The array index is the numeric level, 0 for panic through 6 for trace, and each must
    // round-trip through the spdlog level to the same word.
    const char* words[] = {"panic", "fatal", "error", "warning", "info", "debug", "trace"};
    for (int l = 0; l <= 6; ++l) {
        EXPECT_STREQ(LevelWord(FromSpdLevel(ToSpdLevel(l))), words[l]);
    }
}

class LogerFileTest : public ::testing::Test {
protected:
    // Init with this fixture's directory and the name "svc" is expected to write here.
    std::string file() const { return dir_.Path() + "/svc.log"; }
    LogTempDir dir_;
};

TEST_F(LogerFileTest, LevelFilterAndCallerLine) {
    Loger l;
    // Init returns the Loger itself. Mode 1 writes to a file, and 5 is the threshold: a level is
    // written when its number is at most the threshold.
    ASSERT_EQ(l.Init(1, 5, dir_.Path(), "svc"), &l);
    EXPECT_EQ(l.FilePath(), file());
    // Trace is level 6, above threshold 5, so it is dropped; debug 5, info 4 and error 2 are kept.
    l.Tracef("dropped {}", 6);
    l.Debugf("deploy {}", "locked");
    // This names the Debugf call just above, showing that the caller location is taken at the call
    // site.
    const int debugLine = __LINE__ - 1;
    l.Infof("banner");
    l.Errorf("failed: {}", 42);
    // Lowering the threshold to 2 applies at once: info (4) and warning (3) are dropped, while
    // error (2) still passes.
    l.SetLevel(2);
    l.Infof("dropped after lowering");
    l.Warnf("dropped too");
    l.Errorf("still written");

    const auto lines = Lines(ReadAll(file()));
    // Three entries kept before SetLevel plus one after gives four lines.
    ASSERT_EQ(lines.size(), 4u) << ReadAll(file());
    const std::regex debugRe(R"(\[debug\] \[)" + kTime + R"(\] \[LogerTest\.cpp:(\d+)\] deploy locked)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, debugRe)) << lines[0];
    EXPECT_EQ(std::stoi(m[1]), debugLine);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[info\] \[)" + kTime + R"(\] \[LogerTest\.cpp:\d+\] banner)")));
    EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"(^\[error\] .* failed: 42$)")));
    EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"(^\[error\] .* still written$)")));
}

TEST_F(LogerFileTest, EntryTimeIsLocalNow) {
    Loger l;
    l.Init(1, 6, dir_.Path(), "svc");
    const auto before = std::chrono::system_clock::now();
    l.Infof("now");
    const std::string line = ReadAll(file());
    std::tm tm{};
    // Only whole seconds are parsed; strptime stops at the dot before the milliseconds.
    ASSERT_NE(strptime(line.c_str(), "[info] [%Y/%m/%d %H:%M:%S", &tm), nullptr) << line;
    // mktime reads the fields as local time, and the two-second tolerance covers the dropped
    // milliseconds and scheduling delay.
    tm.tm_isdst = -1;
    const auto logged = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_LE(std::chrono::abs(logged - before), std::chrono::seconds(2));
}

TEST_F(LogerFileTest, ErrorValuesAreWrittenAsTheirText) {
    Loger l;
    l.Init(1, 6, dir_.Path(), "svc");
    SetGlobalLoger(&l);
    // The error_code is written as its message text and the exception as its what() text.
    LOG_ERROR("{}", std::make_error_code(std::errc::no_such_file_or_directory));
    LOG_ERROR("open: {}", std::runtime_error("disk gone"));
    SetGlobalLoger(nullptr);
    const auto lines = Lines(ReadAll(file()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("] No such file or directory")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("] open: disk gone")) << lines[1];
}

TEST_F(LogerFileTest, MacrosGoThroughGlobalLogerAndItsLevel) {
    Loger l;
    // Threshold 4 keeps info and warning and drops debug, so the macros obey the global Loger's
    // level.
    l.Init(1, 4, dir_.Path(), "svc");
    SetGlobalLoger(&l);
    LOG_DEBUG("dropped");
    LOG_INFO("kept {}", 1);
    const int line = __LINE__ - 1;
    LOG_WARN("kept {}", 2);
    SetGlobalLoger(nullptr);
    const auto lines = Lines(ReadAll(file()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[info\] \[)" + kTime + R"(\] \[LogerTest\.cpp:)" +
                                                      std::to_string(line) + R"(\] kept 1)")))
        << lines[0];
    EXPECT_TRUE(lines[1].starts_with("[warning] ")) << lines[1];
}

TEST_F(LogerFileTest, NoCallerGivesEmptyFileAndZero) {
    Loger l;
    l.Init(1, 6, dir_.Path(), "svc");
    // With a null file the line argument 99 is not printed; the caller field is "[:0]".
    l.Log(LOG_LEVEL_INFO, nullptr, 99, "anon");
    EXPECT_TRUE(std::regex_match(ReadAll(file()), std::regex(R"(\[info\] \[)" + kTime + R"(\] \[:0\] anon\n)")));
}

TEST_F(LogerFileTest, DirectoryAndNameChooseTheFileAndItsPermissions) {
    // A fixed 022 mask makes the expected modes independent of the caller's mask; 0744 directories
    // and a 0644 file pass through it unchanged.
    const mode_t old = umask(022);
    Loger l;
    const std::string dir = dir_.Path() + "/x/y";
    l.Init(1, 5, dir, "svc");
    l.Infof("hello");
    umask(old);
    EXPECT_EQ(l.FilePath(), dir + "/svc.log");
    EXPECT_TRUE(fs::is_regular_file(dir + "/svc.log"));
    // Both missing levels, x and x/y, are created by the first write.
    EXPECT_EQ(modeOf(dir_.Path() + "/x"), 0744u);
    EXPECT_EQ(modeOf(dir), 0744u);
    EXPECT_EQ(modeOf(dir + "/svc.log"), 0644u);
}

TEST_F(LogerFileTest, AppendsToExistingFile) {
    { std::ofstream(file()) << "earlier\n"; }
    Loger l;
    l.Init(1, 5, dir_.Path(), "svc");
    l.Infof("later");
    const auto lines = Lines(ReadAll(file()));
    ASSERT_EQ(lines.size(), 2u);
    // The existing content stays first, so the file is opened for appending rather than truncated.
    EXPECT_EQ(lines[0], "earlier");
}

TEST_F(LogerFileTest, OverLongLineIsDroppedAndReported) {
    Loger l;
    l.Init(1, 5, dir_.Path(), "svc");
    ::testing::internal::CaptureStderr();
    // A 1048576-byte message plus its prefix is longer than 1 MiB. It is not written, exactly one
    // line goes to stderr, and the following short entry is written normally.
    l.Infof("{}", std::string(1048576, 'a'));
    l.Infof("short");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("Failed to write to log, ")) << err.substr(0, 200);
    EXPECT_EQ(Lines(err).size(), 1u);
    const auto lines = Lines(ReadAll(file()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] short"));
}

TEST_F(LogerFileTest, UnwritableDirectoryIsReportedAndProgramGoesOn) {
    // A regular file where a directory should be: fails even for root.
    { std::ofstream(dir_.Path() + "/blocker") << "x"; }
    Loger l;
    // Init still completes here. Each later write tries to create a directory through a regular
    // file, fails with ENOTDIR, and reports on its own line.
    l.Init(1, 5, dir_.Path() + "/blocker/logs", "svc");
    ::testing::internal::CaptureStderr();
    l.Errorf("lost one");
    l.Errorf("lost two");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const auto lines = Lines(err);
    // Two failed entries give exactly two stderr lines, and the program keeps running.
    ASSERT_EQ(lines.size(), 2u) << err;
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("Failed to write to log, ")) << line;
        EXPECT_NE(line.find("Not a directory"), std::string::npos) << line;
    }
}

TEST_F(LogerFileTest, ConcurrentEntriesNeverInterleave) {
    Loger l;
    l.Init(1, 5, dir_.Path(), "svc");
    // 4 threads times 300 entries gives 1200 lines. Two entries mixed in one line, or one entry
    // split across lines, would break either the count or the full-line regex.
    constexpr int kThreads = 4, kEach = 300;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&l, t] {
            for (int i = 0; i < kEach; ++i) {
                l.Infof("thread {} entry {} {}", t, i, std::string(40, 'z'));
            }
        });
    }
    for (auto& t : ts) {
        t.join();
    }
    const auto lines = Lines(ReadAll(file()));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
    const std::regex re(R"(\[info\] \[)" + kTime + R"(\] \[LogerTest\.cpp:\d+\] thread \d entry \d+ z{40})");
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, re)) << line;
    }
}

class LogerLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty directory, Loger finds the tree from the working directory, so the test
        // moves into a directory inside a fresh tree.
        old_ = fs::current_path();
        fs::create_directories(root() + "/service_manage/manage");
        fs::current_path(root() + "/service_manage/manage");
    }
    // The saved directory is restored before dir_ removes the tree.
    void TearDown() override { fs::current_path(old_); }
    std::string root() const { return dir_.Path() + "/qorvan_iot"; }
    // program_invocation_name is glibc's copy of argv[0]; its basename names the default log file.
    std::string prog() const { return fs::path(program_invocation_name).filename().string(); }

    LogTempDir dir_;
    fs::path old_;
};

TEST_F(LogerLayoutTest, EmptyDirectoryUsesTheLogStorageOfTheRoot) {
    Loger plain;
    // An empty directory and an empty name give
    // <root>/service_manage/ftp/log_storage/<program>.log.
    plain.Init(1, 5, "", "");
    plain.Infof("to the program's own log");
    const std::string want = root() + "/service_manage/ftp/log_storage/" + prog() + ".log";
    EXPECT_EQ(plain.FilePath(), want);
    EXPECT_TRUE(ReadAll(want).ends_with("] to the program's own log\n"));

    Loger named;
    // A non-empty name becomes a subdirectory of log_storage; the file is still named after the
    // program.
    named.Init(1, 5, "", "svc");
    named.Infof("in a subdirectory");
    EXPECT_EQ(named.FilePath(), root() + "/service_manage/ftp/log_storage/svc/" + prog() + ".log");
    EXPECT_TRUE(fs::exists(named.FilePath()));
}

TEST_F(LogerLayoutTest, OtherModesWriteOnlyToStandardError) {
    // Every mode other than 1, including a negative one, writes the same line format to stderr and
    // leaves FilePath empty.
    for (int mode : {0, 2, -1}) {
        Loger l;
        l.Init(mode, 5, "", "svc");
        ::testing::internal::CaptureStderr();
        l.Debugf("mode {}", mode);
        const int line = __LINE__ - 1;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[debug\] \[)" + kTime + R"(\] \[LogerTest\.cpp:)" +
                                                     std::to_string(line) + R"(\] mode -?\d\n)")))
            << err;
        EXPECT_TRUE(l.FilePath().empty());
    }
    // No log storage directory was created by any of these modes.
    EXPECT_FALSE(fs::exists(root() + "/service_manage/ftp"));
}

TEST(LogerMacroTest, WithoutGlobalLogerWritesSameFormatToStandardError) {
    // The current global Loger is saved and restored afterwards, so later tests see the same
    // setting.
    Loger* saved = GlobalLoger();
    SetGlobalLoger(nullptr);
    ::testing::internal::CaptureStderr();
    LOG_ERROR("unmarshal content error");
    // Trace is printed too, so this stderr fallback drops neither of these levels.
    LOG_TRACE("even trace");
    const std::string err = ::testing::internal::GetCapturedStderr();
    SetGlobalLoger(saved);
    EXPECT_TRUE(std::regex_match(
        err, std::regex(R"(\[error\] \[)" + kTime + R"(\] \[LogerTest\.cpp:\d+\] unmarshal content error\n)" +
                                    R"(\[trace\] .* even trace\n)")))
        << err;
}

TEST(LogerDeathTest, FatalExitsWithOnePanicAborts) {
    // The threadsafe style re-executes the test binary for each death check, so threads left in
    // this process do not matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Fatal must exit with status 1 after printing; panic only has to kill the process with its
    // message on stderr.
    EXPECT_EXIT(LOG_FATAL("cannot go on: {}", 7), ::testing::ExitedWithCode(1),
                R"(\[fatal\] .*\[LogerTest\.cpp:[0-9]+\] cannot go on: 7)");
    Loger l;
    // Mode 0 sends output to stderr, and threshold 1 still admits fatal (1) and panic (0).
    l.Init(0, 1, "", "");
    EXPECT_EXIT(l.Fatalf("member fatal"), ::testing::ExitedWithCode(1), R"(\[fatal\] .* member fatal)");
    EXPECT_DEATH(l.Panicf("broken {}", "state"), R"(\[panic\] .* broken state)");
    EXPECT_DEATH(LOG_PANIC("macro panic"), R"(\[panic\] .* macro panic)");
}

}  // namespace
