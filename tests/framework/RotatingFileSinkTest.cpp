#include <gtest/gtest.h>

#include <algorithm>
// libstdc++'s regex trips a false -Wmaybe-uninitialized under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <sys/stat.h>

#include <spdlog/logger.h>

#include "LogTestUtil.h"
#include "Loger.h"
#include "MyFormatter.h"
#include "RotatingFileSink.h"

namespace {

namespace fs = std::filesystem;

const std::regex kCopyName(R"(svc-\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}\.\d{3}\.log)");

std::vector<std::string> rotatedCopies(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::regex_match(n, kCopyName)) {
            out.push_back(n);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A logger writing through the sink with a small size limit, so many
// rotations take little data.
struct SmallLog {
    SmallLog(const std::string& path, int64_t maxSize)
        : sink(std::make_shared<RotatingFileSink>(path, maxSize)), logger("", sink) {
        logger.set_formatter(std::make_unique<MyFormatter>());
        logger.set_level(spdlog::level::trace);
    }
    void Write(int seq) { logger.log(spdlog::source_loc{}, ToSpdLevel(LOG_LEVEL_INFO), fmt::format("seq {:06d}", seq)); }

    std::shared_ptr<RotatingFileSink> sink;
    spdlog::logger logger;
};

int seqOf(const std::string& line) {
    return std::stoi(line.substr(line.rfind(' ') + 1));
}

TEST(RotatingFileSinkTest, BackupNameUsesLocalTimeWithMilliseconds) {
    const auto t = LocalTime(2026, 3, 20, 9, 7, 18, 123);
    EXPECT_EQ(RotatingFileSink::BackupName("/a/b/manager.log", t), "/a/b/manager-2026-03-20T09-07-18.123.log");
    EXPECT_EQ(RotatingFileSink::BackupName("svc.log", t), "svc-2026-03-20T09-07-18.123.log");
}

// Thirty rotations in quick succession (many within one millisecond): ten
// copies stay, they are the newest, and nothing between them went missing.
TEST(RotatingFileSinkTest, KeepsTenNewestCopiesWithoutLosingOrMixingEntries) {
    LogTempDir dir;
    const std::string path = dir.Path() + "/svc.log";
    // Files that merely look alike belong to others and must survive.
    for (const char* other : {"svcx-2020-01-01T00-00-00.000.log", "svc-2020-01-01T00-00-00.000.txt", "svc-notes.log",
                              "other-2020-01-01T00-00-00.000.log"}) {
        std::ofstream(dir.Path() + "/" + other) << "x";
    }
    const std::string lineSample = MyFormatter::Format(spdlog::details::log_msg(
        spdlog::source_loc{}, "", ToSpdLevel(LOG_LEVEL_INFO), "seq 000000"));
    const int perFile = 4;
    SmallLog log(path, static_cast<int64_t>(lineSample.size()) * perFile);
    const int total = perFile * 31 + 2;
    for (int i = 0; i < total; ++i) {
        log.Write(i);
    }

    const auto copies = rotatedCopies(dir.Path());
    ASSERT_EQ(copies.size(), 10u);
    std::vector<int> seqs;
    for (const auto& c : copies) {
        const auto lines = Lines(ReadAll(dir.Path() + "/" + c));
        EXPECT_EQ(lines.size(), static_cast<size_t>(perFile)) << c;
        for (const auto& l : lines) {
            seqs.push_back(seqOf(l));
        }
    }
    for (const auto& l : Lines(ReadAll(path))) {
        seqs.push_back(seqOf(l));
    }
    // Name order is age order, and together they hold the newest entries in order.
    ASSERT_EQ(seqs.size(), static_cast<size_t>(10 * perFile + 2));
    for (size_t i = 0; i < seqs.size(); ++i) {
        EXPECT_EQ(seqs[i], total - static_cast<int>(seqs.size()) + static_cast<int>(i));
    }
    for (const char* other : {"svcx-2020-01-01T00-00-00.000.log", "svc-2020-01-01T00-00-00.000.txt", "svc-notes.log",
                              "other-2020-01-01T00-00-00.000.log"}) {
        EXPECT_TRUE(fs::exists(dir.Path() + "/" + other)) << other;
    }
}

TEST(RotatingFileSinkTest, NewFileKeepsPermissionsOfTheOneItReplaces) {
    LogTempDir dir;
    const std::string path = dir.Path() + "/svc.log";
    std::ofstream(path) << std::string(90, 'o') << "\n";
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    SmallLog log(path, 100);
    log.Write(1);  // does not fit beside the 91 bytes already there
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(rotatedCopies(dir.Path()).size(), 1u);
    EXPECT_EQ(Lines(ReadAll(path)).size(), 1u);
}

// The real limit through Loger: a little over 1 MiB of entries leaves the
// live file and one copy that never exceeds the limit.
TEST(RotatingFileSinkTest, RotatesAtOneMebibyte) {
    LogTempDir dir;
    Loger l;
    l.Init(1, 5, dir.Path(), "svc");
    const std::string payload(100, 'p');
    int written = 0;
    int64_t bytes = 0;
    while (bytes <= 1048576 + 4096) {
        l.Infof("{} {}", payload, written++);
        bytes += 150;
    }
    const auto copies = rotatedCopies(dir.Path());
    ASSERT_EQ(copies.size(), 1u);
    const auto copySize = fs::file_size(dir.Path() + "/" + copies[0]);
    EXPECT_LE(copySize, 1048576u);
    EXPECT_GT(copySize, 1048576u - 200);
    const auto copyLines = Lines(ReadAll(dir.Path() + "/" + copies[0]));
    const auto liveLines = Lines(ReadAll(dir.Path() + "/svc.log"));
    EXPECT_EQ(copyLines.size() + liveLines.size(), static_cast<size_t>(written));
    EXPECT_TRUE(liveLines.back().ends_with(" " + std::to_string(written - 1)));
}

}  // namespace
