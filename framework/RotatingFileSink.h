#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <spdlog/sinks/base_sink.h>

// A log file rotated by size. Before a write would make the file larger than
// maxSize, the file becomes "<name>-YYYY-MM-DDTHH-MM-SS.mmm.log" (local time)
// beside it and a new one is started; only the newest maxBackups copies stay.
// Failures are reported on standard error as "Failed to write to log, ..." and
// the entry is dropped.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr int64_t kDefaultMaxSize = 1048576;
    static constexpr int kDefaultMaxBackups = 10;

    explicit RotatingFileSink(std::string path, int64_t maxSize = kDefaultMaxSize,
                              int maxBackups = kDefaultMaxBackups);
    ~RotatingFileSink() override;

    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

    const std::string& Path() const { return path_; }

    // Name of a rotated copy of path made at time t.
    static std::string BackupName(const std::string& path, std::chrono::system_clock::time_point t);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Returns an error text, empty on success.
    std::string write(const char* data, size_t len);
    std::string openExistingOrNew(size_t len);
    std::string openNew();
    void removeOldBackups();

    std::string path_;
    int64_t maxSize_;
    int maxBackups_;
    int fd_ = -1;
    int64_t size_ = 0;
    // Stamp of the last copy made, so later copies always sort after it.
    std::optional<std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>> lastStamp_;
};
