/*
 * Maps between the local seven-level scale and spdlog's levels, and renders each entry as one text
 * line with local time, bare file name and line.
 */
#include "MyFormatter.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

spdlog::level::level_enum ToSpdLevel(int level) {
    if (level < LOG_LEVEL_PANIC) {
        level = LOG_LEVEL_PANIC;
    }
    if (level > LOG_LEVEL_TRACE) {
        level = LOG_LEVEL_TRACE;
    }
    // Reverses and clamps: info 4 becomes 6-4=2 (spdlog info), trace 6 becomes 0 (trace), panic 0
    // becomes 6 (off); out-of-range inputs are pinned to panic or trace first.
    return static_cast<spdlog::level::level_enum>(LOG_LEVEL_TRACE - level);
}

int FromSpdLevel(spdlog::level::level_enum level) {
    int n = LOG_LEVEL_TRACE - static_cast<int>(level);
    // Spdlog values above 6 would give a negative number, so they read as panic.
    return n < LOG_LEVEL_PANIC ? LOG_LEVEL_PANIC : n;
}

const char* LevelWord(int level) {
    static const char* const words[] = {"panic", "fatal", "error", "warning", "info", "debug", "trace"};
    if (level < LOG_LEVEL_PANIC || level > LOG_LEVEL_TRACE) {
        return "unknown";
    }
    return words[level];
}

void MyFormatter::FormatTo(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    using namespace std::chrono;
    const auto t = msg.time;
    const std::time_t secs = system_clock::to_time_t(t);
    // Before the epoch the remainder is negative; adding 1000 when formatting keeps it in 0..999.
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);

    const char* file = "";
    int line = 0;
    if (!msg.source.empty()) {
        file = msg.source.filename;
        // Only the part after the last slash is printed, so entries show a bare file name.
        if (const char* slash = std::strrchr(file, '/')) {
            file = slash + 1;
        }
        line = msg.source.line;
    }
    fmt::format_to(std::back_inserter(dest), "[{}] [{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}.{:03d}] [{}:{}] {}\n",
                   LevelWord(FromSpdLevel(msg.level)), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min, tm.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms), file, line,
                   fmt::string_view(msg.payload.data(), msg.payload.size()));
}

std::string MyFormatter::Format(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    FormatTo(msg, buf);
    return std::string(buf.data(), buf.size());
}

void MyFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    FormatTo(msg, dest);
}

std::unique_ptr<spdlog::formatter> MyFormatter::clone() const {
    return std::make_unique<MyFormatter>();
}
